#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/relay/huddle/huddle_session_context.hpp"
#include "audio-client/huddle_audio_connection.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view huddle_silence_error = "Huddle connection timed out. You can join again.";
inline constexpr std::string_view huddle_stalled_error = "Huddle connection stalled";
inline constexpr std::string_view huddle_connection_lost_error = "Huddle disconnected. You can join again.";
inline constexpr std::string_view invalid_huddle_update_error = "Invalid Huddle update";

inline constexpr std::chrono::seconds keep_alive_interval{10};
inline constexpr std::chrono::seconds silence_limit{30};
inline constexpr std::chrono::seconds send_limit{2};
inline constexpr std::chrono::seconds reconnection_window{60};

// The wait before reconnection attempt number `attempt` (from 0): 1, 2, 4, 8, then 15 seconds,
// each up to a quarter longer by the random byte.
std::chrono::milliseconds reconnection_wait(std::uint32_t attempt, std::uint8_t random_byte);

// The keep-alive ping's payload: the Unix seconds as 8 bytes, most significant first.
std::string keep_alive_payload(std::uint64_t unix_seconds);

// Keeps an admitted connection alive, follows the roster and reconnects until the huddle ends:
// success when the person closed it, else the text it ended with.
boost::asio::awaitable<std::expected<void, std::string>> run_connection_loop(
    audio_client::HuddleAudioConnection connection, const HuddleSessionContext& context, std::string room);

}  // namespace zuvo::app::relay::huddle
