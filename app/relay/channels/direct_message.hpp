#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::string_view direct_message_people_error = "Choose between one and eight other people.";
inline constexpr std::string_view direct_message_not_opened_error =
    "The direct message could not be opened. Try again.";
inline constexpr std::string_view direct_message_invalid_answer_error =
    "The relay returned an invalid direct message.";

inline constexpr std::uint16_t direct_message_request_kind = 41010;

// One to eight distinct public keys, none of them the person's own.
std::expected<void, std::string> check_direct_message_people(std::span<const std::string> people,
                                                             std::string_view own_key);

// The request: kind 41010, empty content, ["p", key] per person in their order, then
// ["client", client_id].
crypto::EventTemplate direct_message_request(std::span<const std::string> people, std::string client_id,
                                             std::uint64_t created_at);

// The channel id from the relay's answer to the request `event_id`: status 200 and a JSON object
// whose `event_id` is that id, whose `accepted` is true and whose `message` is "response:"
// followed by a JSON object with a lowercase UUID `channel_id`.
std::expected<std::string, std::string> read_direct_message_answer(std::uint16_t status,
                                                                   std::string_view body,
                                                                   std::string_view event_id);

}  // namespace zuvo::app::relay::channels
