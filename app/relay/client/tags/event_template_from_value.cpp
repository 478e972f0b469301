/*
 * Copies the template's members out of a JSON value into a fresh object and lets the JSON reader
 * build the event template from that.
 */
#include "app/relay/client/tags/event_template_from_value.hpp"

#include "core/crypto/event_template_record.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay {

std::expected<crypto::EventTemplate, std::string> event_template_from_value(const nlohmann::json& value,
                                                                            std::string_view failure_text) {
    nlohmann::json template_members = nlohmann::json::object();
    // A value that is not an object leaves template_members empty, so it is read just like an
    // object with none of these members.
    if (value.is_object()) {
        for (const char* name : {"kind", "created_at", "tags", "content"}) {
            if (const auto member = value.find(name); member != value.end()) {
                template_members[name] = *member;
            }
        }
    }
    auto event_template = json::read_value<crypto::EventTemplate>(template_members);
    if (!event_template) {
        return std::unexpected(std::string(failure_text));
    }
    return event_template;
}

}  // namespace zuvo::app::relay
