#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/identity/identity_texts.hpp"

namespace zuvo::app::relay::kits {

inline constexpr std::string_view invalid_channel_recipe_error = identity::invalid_channel_recipe_text;
inline constexpr std::string_view portable_team_owner_error = "Portable team belongs to another viewer";
inline constexpr std::size_t kit_record_bytes = 16'384;
inline constexpr std::size_t kit_payload_record_bytes = 49'152;

// Checks a kit record (`version`, `community`, `deleted` and `value`) against the rules of its
// kind for this community, which its `community` must equal byte for byte, and gives its `d`
// tag, such as "zuvo-channel-kit-v1:https%3A%2F%2Frelay.example.com:team:ops". Refusals are
// `invalid_channel_recipe_error` or, for a personal placement's channels, "Invalid Me placement".
std::expected<std::string, std::string> prepare_channel_kit(const nlohmann::json& record,
                                                            std::string_view community);

// The recipe name (the `t` tag) of a record that `prepare_channel_kit` accepted.
std::string_view kit_recipe_name(const nlohmann::json& record);

// The record is sound for this community and the event's tags are its `d` tag and recipe name,
// once each, beside any number of "client-id" tags of at most 128 bytes, and nothing else.
std::expected<void, std::string> check_kit_event_tags(const nlohmann::json& event,
                                                      const nlohmann::json& record,
                                                      std::string_view community);

}  // namespace zuvo::app::relay::kits
