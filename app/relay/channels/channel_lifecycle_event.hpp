#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::string_view invalid_channel_lifecycle_error = "Invalid channel lifecycle command";
inline constexpr std::string_view invalid_member_administration_error =
    "Invalid member administration command";

// The routes of channel changes: "channel-details", "identity-archive", "channel-lifecycle",
// "member-administration" and "channel-default-membership".
//
// Reads the event's template and checks it against the fixed rules of its route. With an
// expected author (the publishing path) the event must also be that author's, and, for member
// administration, must not name that author; then its id and signature must verify. Every rule
// refusal is "Invalid channel lifecycle command"; a bad signature is "Invalid outgoing signature".
std::expected<crypto::EventTemplate, std::string> build_channel_lifecycle_event(
    std::string_view route, const nlohmann::json& event, std::optional<std::string_view> expected_author);

// The member that a member-administration event's second tag names, for the signing path's own
// check against the signed-in key; nothing for every other route.
std::optional<std::string_view> administered_member(std::string_view route,
                                                    const crypto::EventTemplate& event);

}  // namespace zuvo::app::relay::channels
