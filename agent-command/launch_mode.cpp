/*
 * Opens an MCP session and runs a command that can use it. The order matters: the answer to
 * initialize must bring a session id, which agent_mcp_request stores in the session's headers,
 * before the initialized notification goes out with it. Only then is a launch folder made, and
 * run_in_folder links this program into it, builds the child's environment and waits for the
 * command. The folder is removed after run_in_folder returns, whether it succeeded or not.
 */
#include "agent-command/launch_mode.hpp"

#include <filesystem>

#include "agent-command/child_connection.hpp"
#include "agent-command/launch_path.hpp"
#include "agent-command/mcp_request.hpp"
#include "core/expected_macros.hpp"
#include "platform/launch/command_run.hpp"
#include "platform/launch/launch_folder.hpp"

namespace zuvo::agent_command {

namespace {

nlohmann::json initialize_parameters() {
    return nlohmann::json{
        {"capabilities", nlohmann::json::object()},
        {"clientInfo", {{"name", "zuvo-agent-command"}, {"version", "1"}}},
        {"protocolVersion", std::string(mcp_protocol_version)},
    };
}

// Everything from the folder's making to the command's end, so that the caller removes the
// folder on every way out.
std::expected<int, std::string> run_in_folder(const AgentSession& session, std::span<const std::string> words,
                                              const std::filesystem::path& folder) {
    ZUVO_ASSIGN_OR_RETURN(const std::filesystem::path own_program, platform::launch::own_executable_path());
    ZUVO_RETURN_IF_ERROR(platform::launch::link_to(own_program, folder / "zuvo"));
    const std::string inherited_path = platform::launch::inherited_variable("PATH").value_or("");
    // Written after the handshake, so the record carries the session id and protocol version that
    // the answer to initialize added.
    ZUVO_ASSIGN_OR_RETURN(std::string record, connection_to_json(session));
    platform::Environment environment = platform::launch::inherited_environment();
    // Replaces the record this process inherited, which has no place for the headers added since.
    environment.insert_or_assign("ZUVO_AGENT_CONNECTION", std::move(record));
    const std::string child_path = launch_path(folder.string(), inherited_path);
    environment.insert_or_assign("PATH", child_path);
    ZUVO_ASSIGN_OR_RETURN(const std::filesystem::path program,
                          platform::launch::resolve_program(words.front(), child_path, inherited_path));
    // The child's first argument stays the command as it was typed, though the program run is the
    // resolved path.
    return platform::launch::run_and_wait(program, std::vector<std::string>(words.begin(), words.end()),
                                          environment);
}

}  // namespace

std::expected<int, std::string> run_agent_launch_mode(AgentSession& session,
                                                      std::span<const std::string> words) {
    // Checked before the first request, so a missing command opens no session at the endpoint.
    if (words.empty()) {
        return std::unexpected(std::string("A command is required"));
    }
    ZUVO_RETURN_IF_ERROR(agent_mcp_request(session, "initialize", initialize_parameters(), false));
    if (!session.headers.contains("mcp-session-id")) {
        return std::unexpected(std::string("The agent connection did not provide a session"));
    }
    ZUVO_RETURN_IF_ERROR(
        agent_mcp_request(session, "notifications/initialized", nlohmann::json::object(), true));
    // What launches killed with their commands left goes first.
    platform::launch::remove_abandoned_launch_folders();
    ZUVO_ASSIGN_OR_RETURN(const platform::launch::LaunchFolder folder,
                          platform::launch::make_launch_folder());
    // The outcome is held, not returned through the macro, because an early return on failure
    // would skip the removal below.
    auto outcome = run_in_folder(session, words, folder.path);
    platform::launch::remove_launch_folder(folder.path);
    return outcome;
}

}  // namespace zuvo::agent_command
