/*
 * Builds a child's environment in layers, where a later one wins: inherited variables, search
 * path, the page's changes and the agent connection. One refused name fails the whole call, so no
 * partly applied environment is returned.
 */
#include "app/plugin_host/host_process_environment.hpp"

#include "core/agent_connection/agent_connection.hpp"
#include "core/agent_connection/child_environment.hpp"

namespace zuvo::app::plugin_host {
namespace {

bool is_settable_name(std::string_view name) {
    // The prefix is matched with its underscore and by case: LD_PRELOAD is refused, LDFLAGS
    // passes.
    return !name.empty() && name.find('\0') == std::string_view::npos &&
           name.find('=') == std::string_view::npos && !name.starts_with("LD_");
}

}  // namespace

std::expected<platform::Environment, std::string> host_process_environment(
    platform::Environment inherited, std::string path, const std::optional<records::EnvironmentMap>& env,
    const std::optional<std::string>& agent_connection) {
    platform::Environment child = agent_connection::without_app_variables(std::move(inherited));
    child.insert_or_assign("PATH", std::move(path));
    if (env) {
        // Runs after PATH is set, so the page may replace or remove it; removing an absent name
        // does nothing.
        for (const auto& [name, value] : *env) {
            if (!is_settable_name(name)) {
                return std::unexpected(std::string(invalid_environment_variable_text));
            }
            if (value) {
                child.insert_or_assign(name, *value);
            } else {
                child.erase(name);
            }
        }
    }
    if (agent_connection) {
        child.insert_or_assign(std::string(agent_connection::connection_variable), *agent_connection);
    }
    return child;
}

}  // namespace zuvo::app::plugin_host
