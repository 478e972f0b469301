/*
 * Answers every operation with the text that terminals are unsupported and leaves the registry and
 * the executor alone. A system without pseudo-terminals thus looks to the commands like any other
 * failed operation, and they need no separate path for it.
 */
#include "app/terminal/terminal_backend.hpp"
#include "app/terminal/terminal_texts.hpp"

namespace zuvo::app::terminal {

namespace {

class RefusingTerminalBackend final : public TerminalBackend {
public:
    std::expected<std::string, std::string> create_owner(TerminalRegistry&) override { return refusal(); }
    std::expected<std::string, std::string> spawn(TerminalRegistry&, boost::asio::any_io_executor,
                                                  const std::string&, const records::TerminalContext&,
                                                  platform::TerminalSize) override {
        return refusal();
    }
    std::expected<TerminalRegistry::Handle, std::string> open(TerminalRegistry&, const std::string&,
                                                              const std::string&) override {
        // Written out here because `refusal()` returns a result holding a string, while this one
        // would hold a handle.
        return std::unexpected(std::string(terminals_unsupported_text));
    }

private:
    static std::expected<std::string, std::string> refusal() {
        return std::unexpected(std::string(terminals_unsupported_text));
    }
};

}  // namespace

std::shared_ptr<TerminalBackend> refusing_terminal_backend() {
    return std::make_shared<RefusingTerminalBackend>();
}

}  // namespace zuvo::app::terminal
