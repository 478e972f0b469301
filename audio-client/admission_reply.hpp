#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/net/websocket_client.hpp"
#include "platform/runtime.hpp"

namespace zuvo::audio_client {

// A keep-alive frame that could not be sent.
inline constexpr std::string_view huddle_disconnected_error = "Huddle disconnected";
inline constexpr std::string_view invalid_huddle_response_error = "Invalid Huddle response";
inline constexpr std::string_view huddle_rejected_error = "Huddle rejected by relay";
inline constexpr std::string_view huddle_disconnected_during_admission_error =
    "Huddle disconnected during admission";
// How much of the relay's own reason for a refusal is kept, in characters.
inline constexpr std::size_t relay_reason_character_limit = 240;

// One text message of the admission: its JSON value, or the relay's refusal ("type" "error",
// its `message` cut to 240 characters, else "Huddle rejected by relay"), or
// "Invalid Huddle response" for a text that is not JSON.
std::expected<nlohmann::json, std::string> read_admission_text(std::string_view text);

// The relay's next text message during admission; pings are answered with a pong of their
// payload ("Huddle disconnected" when it cannot be sent) and pongs passed over; anything else
// ends the admission.
platform::Task<std::expected<nlohmann::json, std::string>> read_admission_reply(
    platform::net::WebSocketConnection& socket);

}  // namespace zuvo::audio_client
