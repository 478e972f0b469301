/*
 * Takes the program from its arguments to its exit code. The connection record is read from the
 * environment and checked before the arguments are looked at, so a bad record is the one reported
 * when both are wrong. The chosen mode then works on the session by reference with the words left
 * over. A failure of any step travels up as text and is printed in one place, agent_command_main.
 */
#include "agent-command/entry.hpp"

#include <csignal>
#include <cstdio>

#include "agent-command/agent_session.hpp"
#include "agent-command/launch_mode.hpp"
#include "agent-command/tool_mode.hpp"
#include "core/agent_connection/agent_connection.hpp"
#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "platform/launch/command_run.hpp"

namespace zuvo::agent_command {

namespace {

// "/tmp/B/zuvo.exe" gives "zuvo" and "/x/zuvo.exe.bak" gives "zuvo.exe"; a name whose only dot
// comes first, such as ".zuvo", is kept whole.
std::string_view stem_of(std::string_view program) {
    const std::size_t slash = program.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

bool is_loopback(const url::Url& endpoint) {
    return endpoint.scheme() == "http" && endpoint.host_record() && endpoint.hostname() == "127.0.0.1" &&
           endpoint.username().empty() && endpoint.password().empty();
}

std::expected<AgentSession, std::string> session_from_environment() {
    const std::optional<std::string> record_text =
        platform::launch::inherited_variable(std::string(agent_connection::connection_variable));
    // An unset variable and one that is not UTF-8 share this message; an empty one is valid UTF-8
    // and goes on to fail in the JSON reader.
    if (!record_text || !text::is_valid_utf8(*record_text)) {
        return std::unexpected(std::string("An app-held agent connection is required"));
    }
    ZUVO_ASSIGN_OR_RETURN(const agent_connection::Connection record,
                          agent_connection::connection_from_json(*record_text));
    auto endpoint = url::Url::parse_reporting(record.url);
    if (!endpoint) {
        return std::unexpected(std::string(url::url_failure_text(endpoint.error())));
    }
    if (!is_loopback(*endpoint)) {
        return std::unexpected(std::string("An app-held loopback connection is required"));
    }
    ZUVO_ASSIGN_OR_RETURN(SessionHeaders headers, session_headers_from(record.headers));
    ZUVO_ASSIGN_OR_RETURN(platform::net::LoopbackHttpClient client,
                          platform::net::LoopbackHttpClient::create(*endpoint));
    // The client was created from the endpoint above, before the endpoint is moved away here.
    return AgentSession{std::move(*endpoint), std::move(headers), std::move(client)};
}

std::expected<int, std::string> run(std::span<const std::string> arguments) {
    ZUVO_ASSIGN_OR_RETURN(AgentSession session, session_from_environment());
    // choice.words is a view into arguments, so the caller's strings must live until the mode
    // returns.
    ZUVO_ASSIGN_OR_RETURN(const ModeChoice choice, choose_mode(arguments));
    if (choice.mode == Mode::Tool) {
        // A reader that goes away early makes the print fail with a line of its own, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        return run_agent_tool_mode(session, choice.words);
    }
    return run_agent_launch_mode(session, choice.words);
}

}  // namespace

std::expected<ModeChoice, std::string> choose_mode(std::span<const std::string> arguments) {
    if (!arguments.empty() && stem_of(arguments.front()) == "zuvo") {
        return ModeChoice{Mode::Tool, arguments.subspan(1)};
    }
    if (arguments.size() >= 2 && arguments[1] == "--launch") {
        return ModeChoice{Mode::Launch, arguments.subspan(2)};
    }
    return std::unexpected(std::string("Expected --launch command [arguments]"));
}

int agent_command_main(std::span<const std::string> arguments) {
    const std::expected<int, std::string> outcome = run(arguments);
    // Output already printed is pushed out before the failure line is written.
    std::fflush(stdout);
    if (!outcome) {
        const std::string line = "Zuvo agent command: " + outcome.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return 1;
    }
    return *outcome;
}

}  // namespace zuvo::agent_command
