#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::identity {

// What a sidebar preference's merge metadata says its plain value is: {"groups"} for
// "channel-filter" and "channel-sort", {"sections", "assignments"} for every other key. Live,
// named sections sorted by order and then by id in UTF-16 units, renumbered from 0; assignments
// only to those sections. Anything malformed counts as missing; it never fails.
nlohmann::json project_sidebar_metadata(std::string_view preference_key, const nlohmann::json& metadata);

}  // namespace zuvo::app::identity
