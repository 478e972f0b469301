#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::identity {

inline constexpr std::string_view invalid_sidebar_coordinate_error = "Invalid sidebar coordinate";
inline constexpr std::string_view sidebar_projection_disagrees_error =
    "Sidebar projection disagrees with metadata";

// The rules a sidebar preference payload must meet before it is sealed (and before the relay
// door lets one out): "Invalid sidebar payload", "Invalid sidebar metadata" or
// `sidebar_projection_disagrees_error`.
std::expected<void, std::string> check_sidebar_projection(std::string_view preference_key,
                                                          const nlohmann::json& payload);

// The merge metadata of "channel-sort", "channel-filter" and "channel-sections"; any other key,
// or a fault, is "Invalid sidebar metadata".
std::expected<void, std::string> check_sidebar_metadata(std::string_view preference_key,
                                                        const nlohmann::json& metadata);

// The register maps of the metadata, each true when absent (null pointer) or sound.
// Group values depend on the preference: "active"/"unreads" to filter, "recent"/"alpha" to sort.
bool check_group_registers(const nlohmann::json* registers, std::string_view preference_key);
bool check_assignment_registers(const nlohmann::json* registers);
bool check_section_registers(const nlohmann::json* registers);

}  // namespace zuvo::app::identity
