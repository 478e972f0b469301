#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "app/relay/huddle/huddle_session_context.hpp"
#include "app/relay/huddle/huddles.hpp"

namespace zuvo::app::relay::huddle {

// The error of a session that ended by an exception, followed by ": " and the exception's text
// when it has one.
inline constexpr std::string_view huddle_failed_error = "Huddle failed";

// Runs an opened huddle's session and reports its end: `ended` on the interface's channel, with
// the session's error unless the person closed the huddle, then the slot freed if it still holds
// this huddle. A session that ends by an exception ends with an error like any other, so that its
// slot does not stay taken until the program restarts.
boost::asio::awaitable<void> run_huddle_and_report_its_end(const HuddleSessionContext& context,
                                                           Huddles& huddles);

}  // namespace zuvo::app::relay::huddle
