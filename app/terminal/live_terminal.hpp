/*
 * Declares the handle for one running shell, together with the fixed limits that it passes to the
 * session on each read and hang-up.
 */
#pragma once

#include <memory>

#include "app/terminal/terminal_handle.hpp"
#include "platform/terminal_session.hpp"

namespace zuvo::app::terminal {

// A terminal of this system: the person's shell in a pseudo-terminal.
class LiveTerminal final : public TerminalHandle {
public:
    static constexpr std::size_t most_bytes_per_read = 65536;
    // Bounds one wait for output, so a reader of a quiet terminal has to ask again.
    static constexpr auto read_patience = std::chrono::milliseconds(250);
    static constexpr auto hang_up_grace = std::chrono::seconds(2);

    explicit LiveTerminal(std::shared_ptr<platform::TerminalSession> session)
        : m_session(std::move(session)) {}

    platform::Task<TerminalReadAnswer> read() override;
    std::expected<void, std::string> write(std::string data) override;
    std::expected<void, std::string> resize(platform::TerminalSize size) override;
    void stop() override;
    void finish_by(std::chrono::steady_clock::time_point deadline) override;

private:
    // Shared, because a read in progress keeps its own reference.
    std::shared_ptr<platform::TerminalSession> m_session;
};

}  // namespace zuvo::app::terminal
