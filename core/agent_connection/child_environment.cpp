/*
 * Builds a child process's environment from a copy of the inherited one: a prefix filter thins the
 * map, then the connection's encoded text is added.
 */
#include "core/agent_connection/child_environment.hpp"

#include <string_view>

namespace zuvo::agent_connection {

namespace {

bool is_app_variable(std::string_view name) {
    return name.starts_with("ZUVO_") || name.starts_with("NOSTR_");
}

}  // namespace

Environment without_app_variables(Environment inherited) {
    std::erase_if(inherited, [](const auto& entry) { return is_app_variable(entry.first); });
    return inherited;
}

Environment agent_connection_environment(Environment inherited, const ProcessMcpConnection& connection) {
    Environment environment = without_app_variables(std::move(inherited));
    // Set after the filter, because this name begins with "ZUVO_" too and would be erased.
    environment.insert_or_assign(std::string(connection_variable), encode_process_mcp_connection(connection));
    return environment;
}

}  // namespace zuvo::agent_connection
