/*
 * Writes portable agent lists and port details as JSON text, and reads an agent source name back
 * from a parsed value.
 */
#include "app/records/portable_agents.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_portable_agents(const PortableAgents& agents) {
    return json::write(agents);
}

std::string encode_agent_port_details(const AgentPortDetails& details) {
    return json::write(details);
}

std::expected<PortSource, std::string> read_agent_type_variant(const nlohmann::json& value) {
    return json::read_value<PortSource>(value);
}

}  // namespace zuvo::app::records
