#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::relay::huddle {

inline constexpr std::uint16_t group_member_list_kind = 39002;

// True when the event's `tags` hold an array whose first two elements are the texts `name` and
// `value`; further elements do not matter.
bool event_has_tag(const nlohmann::json& event, std::string_view name, std::string_view value);

// Whether the newest valid member list that the relay signed for any of the groups names the
// member. Per group only the newest list counts (greatest created_at, then the smaller id, then
// the later in the answer); lists with bad signatures, another kind or author are not candidates.
bool group_member_list_contains(std::span<const nlohmann::json> events, std::string_view relay_key,
                                std::string_view member, std::span<const std::string> groups);

}  // namespace zuvo::app::relay::huddle
