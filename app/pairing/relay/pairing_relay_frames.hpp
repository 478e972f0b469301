#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"
#include "pairing/session/pairing_session.hpp"
#include "platform/net/websocket_client.hpp"
#include "platform/runtime.hpp"

// The Nostr frames of the pairing connection: what the desktop writes, and the fixed answers to
// the relay's "OK", "AUTH" and "CLOSED", the same while connecting and during the exchange.
namespace zuvo::app::pairing {

inline constexpr std::string_view pairing_subscription_id = "pair";
inline constexpr std::string_view subscribe_failed_text = "Couldn’t subscribe to pairing.";
inline constexpr std::string_view pairing_connection_closed_text =
    "The pairing connection closed. Try again.";
inline constexpr std::string_view authentication_refused_text =
    "This zuvo didn’t accept the pairing connection.";
inline constexpr std::string_view delivery_refused_text = "The zuvo couldn’t deliver pairing. Try again.";
inline constexpr std::string_view repeated_challenge_text =
    "The relay repeated its account challenge. Try again.";
inline constexpr std::string_view authenticate_failed_text = "Couldn’t authenticate pairing.";
inline constexpr std::string_view unsupported_relay_address_text = "Unsupported pairing address.";
inline constexpr std::string_view pairing_closed_by_relay_text = "The zuvo closed pairing. Try again.";

// Three challenges are answered on one connection; the fourth ends the pairing.
inline constexpr std::uint32_t most_challenges_answered = 3;

// The relay-side bookkeeping of one connection, kept from the first subscription to the end.
struct RelayAuthState {
    // Published and not yet accepted, in publishing order.
    std::vector<crypto::SignedEvent> unacknowledged;
    std::optional<std::string> pending_authentication_id;
    std::uint32_t challenges_answered = 0;
};

enum class RelayFrameHandling { Handled, NotHandled };
using RelayFrameOutcome = std::expected<RelayFrameHandling, std::string>;
using RelayWrite = std::expected<void, std::string>;

// ["REQ","pair",{"#p":[<session key>],"kinds":[24134]}].
platform::Task<RelayWrite> pairing_subscription_frame(platform::net::WebSocketConnection& connection,
                                                      const zuvo::pairing::PairingSession& session);

// ["EVENT",<event>]; the caller records the event as unacknowledged once it is out.
platform::Task<RelayWrite> pairing_publish_event(platform::net::WebSocketConnection& connection,
                                                 const crypto::SignedEvent& event);

// The next relay message that may be a frame: a JSON array from a text message. Nothing for a
// message to pass over (binary, pong, text that is no array); a ping is answered on the way. A
// close, the end of the stream, a read error or a pong that cannot be sent fail with
// `pairing_connection_closed_text`.
platform::Task<std::expected<std::optional<nlohmann::json>, std::string>> pairing_read_relay_message(
    platform::net::WebSocketConnection& connection);

// The event of an ["EVENT","pair",<event>] frame, unverified; nothing for any other frame.
std::optional<crypto::SignedEvent> pairing_parse_event_frame(const nlohmann::json& frame);

// Answers "OK", "AUTH" and "CLOSED"; every other frame is not handled and goes back to the caller.
platform::Task<RelayFrameOutcome> pairing_handle_relay_frame(platform::net::WebSocketConnection& connection,
                                                             RelayAuthState& auth,
                                                             const zuvo::pairing::PairingSession& session,
                                                             std::string relay_url, nlohmann::json frame);

}  // namespace zuvo::app::pairing
