#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace zuvo::app::relay {

// Over tags held as JSON values: the arrays whose first element is the string "d".
std::vector<const nlohmann::json*> collect_d_tags(const nlohmann::json::array_t& tags);

// The arrays whose first element is the string "t" and whose second is the string "read-state".
std::vector<const nlohmann::json*> find_read_state_tag(const nlohmann::json::array_t& tags);

// The entries' values, in the entries' order, that hold a "body" member other than null.
template <typename Entries>
std::vector<const nlohmann::json*> collect_map_flagged_values(const Entries& entries) {
    std::vector<const nlohmann::json*> flagged;
    for (const auto& [key, value] : entries) {
        const nlohmann::json& json_value = value;
        if (json_value.is_object() && json_value.contains("body") && !json_value["body"].is_null()) {
            flagged.push_back(&json_value);
        }
    }
    return flagged;
}

}  // namespace zuvo::app::relay
