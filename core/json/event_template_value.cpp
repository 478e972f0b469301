/*
 * Builds the JSON object for an event template, keeping its tags in order.
 */
#include "core/json/event_template_value.hpp"

namespace zuvo::json {

nlohmann::json event_template_to_value(const crypto::EventTemplate& event_template) {
    // Starts as an array so that a template without tags gives [], not null.
    nlohmann::json tags = nlohmann::json::array();
    for (const auto& tag : event_template.tags) {
        tags.push_back(tag);
    }
    return nlohmann::json{{"created_at", event_template.created_at},
                          {"kind", event_template.kind},
                          {"tags", std::move(tags)},
                          {"content", event_template.content}};
}

}  // namespace zuvo::json
