/*
 * Thin entry points that pass agent events to the generic JSON reader and writer; the format
 * itself is set by `AgentEvent::json_description`.
 */
#include "core/crypto/agent_event.hpp"

#include "core/json/json.hpp"

namespace zuvo::crypto {

std::expected<AgentEvent, std::string> read_stored_agent_event(std::string_view text) {
    return json::read_text<AgentEvent>(text);
}

std::expected<AgentEvent, std::string> read_agent_event_value(const nlohmann::json& value) {
    return json::read_value<AgentEvent>(value);
}

void encode_agent_event(const AgentEvent& event, std::string& out) {
    json::write_to(out, event);
}

}  // namespace zuvo::crypto
