#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "app/relay/huddle/huddle_session_context.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view membership_unconfirmed_error =
    "Huddle chat membership could not be confirmed. Try joining again.";
inline constexpr std::string_view room_left_open_suffix =
    ". The temporary Huddle could not be closed; it will expire.";
inline constexpr std::string_view huddle_room_id_unavailable_error = "Couldn\u2019t create the Huddle room";

// One huddle from the membership check to its end: creates and announces the temporary room when
// the person starts the huddle, admits the audio connection, adds the person to the room when
// they join one they are not listed in, reports `connected` and runs the connection loop. A room
// whose creation was attempted but not confirmed is closed again at the end.
boost::asio::awaitable<std::expected<void, std::string>> run_huddle(const HuddleSessionContext& context);

}  // namespace zuvo::app::relay::huddle
