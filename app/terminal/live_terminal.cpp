/*
 * Puts one platform session behind the terminal handle interface, passing calls on to it and
 * turning its outcomes into the texts and exit codes that the commands answer with.
 */
#include "app/terminal/live_terminal.hpp"

#include "app/terminal/terminal_texts.hpp"

namespace zuvo::app::terminal {

namespace {

std::optional<int> exit_code_of(const std::optional<platform::ExitStatus>& exit) {
    if (!exit) {
        return std::nullopt;
    }
    if (exit->exit_code) {
        return exit->exit_code;
    }
    // A shell ended by a signal gets the usual shell code: signal 9 gives 137.
    if (exit->signal) {
        return 128 + *exit->signal;
    }
    return std::nullopt;
}

}  // namespace

platform::Task<TerminalReadAnswer> LiveTerminal::read() {
    // The coroutine holds its own share of the session, so a read that is suspended outlives this
    // object.
    const auto session = m_session;
    auto output = co_await session->read(most_bytes_per_read, read_patience);
    // The exit code is given only once the output has ended.
    co_return TerminalReadAnswer{std::move(output.bytes), output.ended,
                                 output.ended ? exit_code_of(output.exit) : std::nullopt};
}

std::expected<void, std::string> LiveTerminal::write(std::string data) {
    switch (m_session->queue_input(std::move(data))) {
        case platform::TerminalSession::InputOutcome::Queued:
            return {};
        case platform::TerminalSession::InputOutcome::QueueFull:
            return std::unexpected(std::string(input_not_read_text));
        // A closed session answers like an unknown terminal, as a failed resize does.
        case platform::TerminalSession::InputOutcome::Closed:
            break;
    }
    return std::unexpected(std::string(terminal_unknown_text));
}

std::expected<void, std::string> LiveTerminal::resize(platform::TerminalSize size) {
    if (auto resized = m_session->resize(size); !resized) {
        return std::unexpected(std::string(terminal_unknown_text));
    }
    return {};
}

void LiveTerminal::stop() {
    m_session->hang_up(hang_up_grace);
}

void LiveTerminal::finish_by(std::chrono::steady_clock::time_point deadline) {
    m_session->finish_by(deadline);
}

}  // namespace zuvo::app::terminal
