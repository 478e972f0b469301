#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "app/relay/huddle/huddle_relay.hpp"
#include "core/crypto/event.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view identity_changed_error = "Your identity changed. Reopen Huddles.";
inline constexpr std::string_view invalid_signed_huddle_event_error = "Invalid signed Huddle event";
inline constexpr std::uint64_t huddle_receipt_limit = 65'536;

// Signs one room event as the viewer, posts it to the community's "/events" and judges the
// relay's receipt. Nothing is retried.
boost::asio::awaitable<std::expected<void, std::string>> publish_huddle_room(crypto::EventTemplate event,
                                                                             const HuddleRelay& relay,
                                                                             std::string_view community,
                                                                             std::string_view viewer);

}  // namespace zuvo::app::relay::huddle
