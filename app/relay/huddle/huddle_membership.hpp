#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/records/huddle_call.hpp"
#include "app/relay/huddle/huddle_relay.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view relay_identity_unavailable_error = "Relay identity unavailable";
inline constexpr std::string_view invalid_membership_query_error = "Invalid membership query";
inline constexpr std::string_view membership_unverified_error = "Could not verify channel membership";
inline constexpr std::string_view invalid_channel_membership_error = "Invalid channel membership";
inline constexpr std::string_view not_a_huddle_member_error =
    "You must belong to this Huddle or its original chat to join";
inline constexpr std::uint64_t relay_information_limit = 65'536;
inline constexpr std::uint64_t member_list_answer_limit = 1'048'576;

// The relay's own key from its information document: "self" when that is a text, else "pubkey";
// the chosen text must be 64 lowercase hexadecimal digits.
std::optional<std::string> relay_key_of(std::string_view information);

// The member-list query: one filter per group, in order.
nlohmann::json member_list_query(std::string_view relay_key, std::span<const std::string> groups);

// Confirms from the relay's member lists that the viewer may join: listed in the chat's or the
// room's newest list. The result says whether the room's own list names the viewer (always false
// without a room). Nothing is kept or retried; abandoning it at any point is safe.
boost::asio::awaitable<std::expected<bool, std::string>> confirm_huddle_membership(const HuddleRelay& relay,
                                                                                   records::Call call);

}  // namespace zuvo::app::relay::huddle
