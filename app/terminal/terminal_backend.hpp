#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <expected>
#include <memory>
#include <string>

#include "app/records/terminal_context.hpp"
#include "app/terminal/terminal_registry.hpp"
#include "platform/pseudo_terminal.hpp"

namespace zuvo::app::terminal {

// What the terminal commands do once their arguments have passed their checks: the live
// terminals of a system with pseudo-terminals, or a refusal where there are none. Each operation
// blocks only on the registry's lock.
class TerminalBackend {
public:
    virtual ~TerminalBackend() = default;

    // A new owner id, registered at once.
    virtual std::expected<std::string, std::string> create_owner(TerminalRegistry& registry) = 0;
    // A new terminal id; the terminal runs on `executor`.
    virtual std::expected<std::string, std::string> spawn(TerminalRegistry& registry,
                                                          boost::asio::any_io_executor executor,
                                                          const std::string& owner,
                                                          const records::TerminalContext& context,
                                                          platform::TerminalSize size) = 0;
    // The terminal that reads, writes and resizes reach.
    virtual std::expected<TerminalRegistry::Handle, std::string> open(TerminalRegistry& registry,
                                                                      const std::string& owner,
                                                                      const std::string& id) = 0;
};

// Every operation answers "Local terminals require macOS or Linux".
std::shared_ptr<TerminalBackend> refusing_terminal_backend();
// The person's login shell in a pseudo-terminal per terminal.
std::shared_ptr<TerminalBackend> live_terminal_backend();
// The live backend where this system gives out pseudo-terminals, the refusal elsewhere; the
// system is asked on the first terminal command.
std::shared_ptr<TerminalBackend> terminal_backend_of_this_system();

}  // namespace zuvo::app::terminal
