#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/pairing/relay/pairing_connection.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::pairing {

inline constexpr std::string_view too_much_traffic_text = "Too much pairing traffic. Try again.";

// Reads the relay's answers to the first subscription until its end of stored events, answering
// authentication on the way and keeping at most `most_early_events` pairing events; the caller
// bounds the wait.
platform::Task<std::expected<void, std::string>> pairing_await_stored_events(PairingConnection& link);

}  // namespace zuvo::app::pairing
