#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "app/terminal/terminal_backend.hpp"
#include "app/terminal/terminal_registry.hpp"

namespace zuvo::app::terminal {

// The managed state of the terminal commands: the registry and the backend that fills it. The
// commands take the registry's lock on the blocking pool; the end of the process closes it on
// the main thread. Lives until the process ends.
class Terminals {
public:
    static constexpr auto exit_grace = std::chrono::seconds(2);

    explicit Terminals(std::shared_ptr<TerminalBackend> backend)
        : m_backend(std::move(backend)), m_registry(std::make_shared<TerminalRegistry>()) {}

    [[nodiscard]] TerminalBackend& backend() const { return *m_backend; }
    [[nodiscard]] TerminalRegistry& registry() const { return *m_registry; }

    // The last step of the exit: every terminal is hung up at once, and the process waits at most
    // the grace period in all before what still runs is killed.
    std::expected<void, std::string> close_all_at_exit() const;

private:
    std::shared_ptr<TerminalBackend> m_backend;
    std::shared_ptr<TerminalRegistry> m_registry;
};

}  // namespace zuvo::app::terminal
