/*
 * Assembles, without starting anything, the program, argument list and connection text for running
 * a declared program through the launcher; the caller gets them as one value, or an error before
 * anything is built.
 */
#include "app/plugin_host/host_agent_launch.hpp"

namespace zuvo::app::plugin_host {

std::expected<AgentLaunch, std::string> agent_command_launch(
    const std::filesystem::path& program, const std::vector<std::string>& declared_arguments,
    const std::vector<std::string>& caller_arguments,
    const agent_connection::ProcessMcpConnection& connection, const ResourceFolderLookup& resource_folder) {
    const auto folder = resource_folder();
    if (!folder) {
        return std::unexpected(std::string(no_app_resources_text));
    }
    AgentLaunch launch;
    launch.program = *folder / "bin" / agent_command_program_name;
    // The 2 stand for "--launch" and the program's path: one declared and three caller arguments
    // make 6 entries.
    launch.arguments.reserve(2 + declared_arguments.size() + caller_arguments.size());
    launch.arguments.emplace_back("--launch");
    // The path comes directly after the flag, ahead of both argument lists.
    launch.arguments.push_back(program.string());
    launch.arguments.insert(launch.arguments.end(), declared_arguments.begin(), declared_arguments.end());
    launch.arguments.insert(launch.arguments.end(), caller_arguments.begin(), caller_arguments.end());
    launch.connection = agent_connection::encode_process_mcp_connection(connection);
    return launch;
}

}  // namespace zuvo::app::plugin_host
