#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/plugin_host_requests.hpp"
#include "platform/environment.hpp"

// What a plugin's long-running process finds in its environment.
namespace zuvo::app::plugin_host {

inline constexpr std::string_view invalid_environment_variable_text = "Invalid environment variable";

// The inherited environment without the application's own variables, `PATH` set to `path`, then
// the page's `env`: a null value removes the name, a text sets it. A name that is empty, holds
// NUL or "=", or begins with "LD_" is refused: the dynamic loader's variables would let the page
// run code of its own choosing inside any declared program. `agent_connection`, when given, is
// set last under the name zuvo-agent-command reads, over anything the page set.
std::expected<platform::Environment, std::string> host_process_environment(
    platform::Environment inherited, std::string path, const std::optional<records::EnvironmentMap>& env,
    const std::optional<std::string>& agent_connection);

}  // namespace zuvo::app::plugin_host
