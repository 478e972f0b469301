/*
 * Turns the two agent answers into JSON text, each appended to a fresh string; the records'
 * json_description decides keys and omissions.
 */
#include "app/records/app_agent_answers.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_app_agent_media(const AgentMedia& media) {
    std::string out;
    out.reserve(128);
    json::write_to(out, media);
    return out;
}

std::string encode_app_agent_port(const PortedAgent& ported) {
    std::string out;
    out.reserve(128);
    json::write_to(out, ported);
    return out;
}

}  // namespace zuvo::app::records
