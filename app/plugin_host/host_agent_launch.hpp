#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin_host/host_program_path.hpp"
#include "core/agent_connection/agent_connection.hpp"

// A process that the page gives its MCP tools is started through zuvo-agent-command, which opens
// the connection and then runs the declared program.
namespace zuvo::app::plugin_host {

inline constexpr std::string_view no_app_resources_text = "No app resources";
inline constexpr std::string_view agent_command_program_name = "zuvo-agent-command";

struct AgentLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // The record's text, for the connection variable.
    std::string connection;
};

// zuvo-agent-command below the resource folder's "bin", with "--launch", the declared program's
// path, the declared arguments and the caller's; "No app resources" without a resource folder.
std::expected<AgentLaunch, std::string> agent_command_launch(
    const std::filesystem::path& program, const std::vector<std::string>& declared_arguments,
    const std::vector<std::string>& caller_arguments,
    const agent_connection::ProcessMcpConnection& connection, const ResourceFolderLookup& resource_folder);

}  // namespace zuvo::app::plugin_host
