#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/pairing/relay/pairing_connection.hpp"
#include "app/pairing/relay/pairing_failure.hpp"
#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"
#include "core/url/url.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::pairing {

inline constexpr std::string_view connect_timed_out_text =
    "Pairing connection timed out. Check your connection and try again.";
inline constexpr std::string_view connect_failed_text =
    "Couldn’t connect for pairing. Check your connection and try again.";
inline constexpr std::string_view stored_events_timed_out_text =
    "Pairing took too long to connect. Try again.";

inline constexpr auto websocket_open_limit = std::chrono::seconds(10);
inline constexpr auto stored_events_limit = std::chrono::seconds(15);
// The largest relay message and frame on the pairing connection.
inline constexpr std::size_t pairing_message_limit = 262'144;

// What the connection step needs of the world beyond the relay.
struct PairingNetwork {
    platform::Clock* clock = nullptr;
    std::function<std::uint64_t()> unix_seconds;
    crypto::RandomSource* random = nullptr;
    // A PEM authority trusted beside the built-in roots; only the test host sets one.
    std::optional<std::string> test_authority_pem;
};

// Opens the listening post of one pairing on the community's pairing relay: the information
// document, a new session for the address it names, the WebSocket with its subscription live,
// and the link with its QR picture. The account payload is wiped if the step fails.
platform::Task<std::expected<PairingConnection, PairingFailure>> pairing_relay_connect(
    url::Url community, SecretBytes account_payload, PairingNetwork network);

}  // namespace zuvo::app::pairing
