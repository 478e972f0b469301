/*
 * Writes and reads the JSON frames of the pairing subscription and keeps the relay's demands for
 * authentication away from the pairing logic. Incoming text becomes a JSON array, which is then
 * either answered here or left to the caller as a possible event. An AUTH challenge is met with a
 * signed event whose id is remembered; the matching OK renews the subscription and resends what
 * the relay has not accepted. That shared state must therefore last as long as the connection.
 */
#include "app/pairing/relay/pairing_relay_frames.hpp"

#include <algorithm>

#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "core/json/parse.hpp"
#include "core/url/url.hpp"
#include "pairing/crypto/pairing_sealing.hpp"

namespace zuvo::app::pairing {
namespace {

using platform::Task;

constexpr std::uint16_t authentication_event_kind = 22242;
// A reason that starts with this is no final refusal: the relay wants authentication first, and
// the subscription or event is sent again afterwards.
constexpr std::string_view auth_required_prefix = "auth-required:";

// A missing element reads as null.
const nlohmann::json& frame_element(const nlohmann::json& frame, std::size_t index) {
    // Static, so that the returned reference stays valid after the call.
    static const nlohmann::json missing;
    return index < frame.size() ? frame[index] : missing;
}

// The type is checked first because get_ref throws on a value that is no string.
bool is_text(const nlohmann::json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

bool begins_auth_required(const nlohmann::json& message) {
    return message.is_string() && message.get_ref<const std::string&>().starts_with(auth_required_prefix);
}

// The relay tag's text, when the address can name a relay at all.
bool serves_as_relay_url(std::string_view relay_url) {
    const auto first = relay_url.find("://");
    if (first != std::string_view::npos && relay_url.find("://", first + 1) != std::string_view::npos) {
        return false;
    }
    const auto parsed = url::Url::parse(relay_url);
    // Plain ws passes here too, though the addresses chosen from the relay document are wss only.
    return parsed && (parsed->scheme() == "ws" || parsed->scheme() == "wss");
}

// The verb is inserted without escaping, so it must be a plain word such as EVENT or AUTH; the
// event is written straight into the same string.
std::string event_frame(std::string_view verb, const crypto::SignedEvent& event) {
    std::string frame = "[\"";
    frame += verb;
    frame += "\",";
    json::write_to(frame, event);
    frame += ']';
    return frame;
}

// Replaces whatever error the socket gave with the caller's fixed text, which is what the person
// gets to see.
Task<RelayWrite> write_frame(platform::net::WebSocketConnection& connection, std::string frame,
                             std::string_view failure) {
    auto written = co_await connection.send_text(std::move(frame));
    if (!written) {
        co_return std::unexpected(std::string(failure));
    }
    co_return RelayWrite{};
}

// An OK frame carries an id, a verdict and a reason. The id tells whether it answers the
// authentication or a published event, and the two cases go separate ways.
Task<RelayFrameOutcome> handle_ok(platform::net::WebSocketConnection& connection, RelayAuthState& auth,
                                  const zuvo::pairing::PairingSession& session, const nlohmann::json& frame) {
    const nlohmann::json& id = frame_element(frame, 1);
    // Only a JSON true counts; a missing verdict or the string "true" reads as a refusal.
    const bool accepted = frame_element(frame, 2) == true;
    if (auth.pending_authentication_id && is_text(id, *auth.pending_authentication_id)) {
        if (!accepted) {
            co_return std::unexpected(std::string(authentication_refused_text));
        }
        // Cleared before the renewal, so a repeated OK for the same id does not subscribe and
        // resend a second time.
        auth.pending_authentication_id.reset();
        // The subscription goes first, because the relay may have closed the earlier one for lack
        // of authentication and replies to the resent events need it.
        if (auto renewed = co_await pairing_subscription_frame(connection, session); !renewed) {
            co_return std::unexpected(std::move(renewed.error()));
        }
        // Resent in publishing order. The events stay in the list until each gets its own OK.
        for (const crypto::SignedEvent& event : auth.unacknowledged) {
            if (auto published = co_await pairing_publish_event(connection, event); !published) {
                co_return std::unexpected(std::move(published.error()));
            }
        }
        co_return RelayFrameHandling::Handled;
    }
    const auto match = std::find_if(auth.unacknowledged.begin(), auth.unacknowledged.end(),
                                    [&](const crypto::SignedEvent& event) { return is_text(id, event.id); });
    // An OK for an event no longer waiting, such as the second of two for a resent event, is
    // harmless and ignored.
    if (match == auth.unacknowledged.end()) {
        co_return RelayFrameHandling::Handled;
    }
    // Acceptance removes the event; a demand for authentication leaves it in the list for
    // resending; any other refusal ends the pairing.
    if (accepted) {
        auth.unacknowledged.erase(match);
    } else if (!begins_auth_required(frame_element(frame, 3))) {
        co_return std::unexpected(std::string(delivery_refused_text));
    }
    co_return RelayFrameHandling::Handled;
}

Task<RelayFrameOutcome> handle_auth(platform::net::WebSocketConnection& connection, RelayAuthState& auth,
                                    const zuvo::pairing::PairingSession& session,
                                    const std::string& relay_url, const nlohmann::json& frame) {
    // Counted before the challenge is examined, and a successful authentication does not set it
    // back, so the limit holds for the whole connection.
    ++auth.challenges_answered;
    if (auth.challenges_answered > most_challenges_answered) {
        co_return std::unexpected(std::string(repeated_challenge_text));
    }
    const nlohmann::json& challenge = frame_element(frame, 1);
    if (!challenge.is_string()) {
        co_return std::unexpected(std::string(authenticate_failed_text));
    }
    if (!serves_as_relay_url(relay_url)) {
        co_return std::unexpected(std::string(unsupported_relay_address_text));
    }
    // Signed with the pairing session, and bound by its tags to this challenge and this relay
    // address.
    auto signed_event = zuvo::pairing::pairing_sign_event(
        session, {std::nullopt,
                  authentication_event_kind,
                  {{"challenge", challenge.get<std::string>()}, {"relay", relay_url}},
                  ""});
    if (!signed_event) {
        co_return std::unexpected(std::string(authenticate_failed_text));
    }
    // Remembered before the write so that the OK can be matched. A newer challenge overwrites it,
    // after which only the latest answer counts.
    auth.pending_authentication_id = signed_event->id;
    auto written =
        co_await write_frame(connection, event_frame("AUTH", *signed_event), authenticate_failed_text);
    if (!written) {
        co_return std::unexpected(std::move(written.error()));
    }
    co_return RelayFrameHandling::Handled;
}

// Only the pairing subscription matters here. When it was closed for lack of authentication the
// pairing goes on, since the OK to the authentication subscribes again; any other reason ends it.
RelayFrameOutcome handle_closed(const nlohmann::json& frame) {
    if (!is_text(frame_element(frame, 1), pairing_subscription_id)) {
        return RelayFrameHandling::NotHandled;
    }
    if (begins_auth_required(frame_element(frame, 2))) {
        return RelayFrameHandling::Handled;
    }
    return std::unexpected(std::string(pairing_closed_by_relay_text));
}

}  // namespace

Task<RelayWrite> pairing_subscription_frame(platform::net::WebSocketConnection& connection,
                                            const zuvo::pairing::PairingSession& session) {
    // The JSON library turns a braced list into an object when every element is a pair starting
    // with a string, and into an array otherwise. So the filter becomes an object, while the
    // single key and the single kind become one-element arrays.
    const nlohmann::json frame = {
        "REQ",
        pairing_subscription_id,
        {{"#p", {session.ephemeral_public_key_hex}}, {"kinds", {zuvo::pairing::pairing_event_kind}}}};
    co_return co_await write_frame(connection, json::dump(frame), subscribe_failed_text);
}

Task<RelayWrite> pairing_publish_event(platform::net::WebSocketConnection& connection,
                                       const crypto::SignedEvent& event) {
    co_return co_await write_frame(connection, event_frame("EVENT", event), pairing_connection_closed_text);
}

Task<std::expected<std::optional<nlohmann::json>, std::string>> pairing_read_relay_message(
    platform::net::WebSocketConnection& connection) {
    using platform::net::WebSocketFrameKind;
    using ReadMessage = std::expected<std::optional<nlohmann::json>, std::string>;
    platform::net::WebSocketFrame frame = co_await connection.receive();
    if (frame.kind == WebSocketFrameKind::Close || frame.kind == WebSocketFrameKind::Ended) {
        co_return std::unexpected(std::string(pairing_connection_closed_text));
    }
    if (frame.kind == WebSocketFrameKind::Ping) {
        // The connection leaves pings to its reader; a relay that gets no answer drops us.
        if (!co_await connection.send_pong(std::move(frame.payload))) {
            co_return std::unexpected(std::string(pairing_connection_closed_text));
        }
        // A default-made result is a success holding nothing, which tells the caller to read on
        // rather than stop.
        co_return ReadMessage{};
    }
    if (frame.kind != WebSocketFrameKind::Text) {
        co_return ReadMessage{};
    }
    auto value = json::parse(frame.payload);
    // Malformed text is skipped like a binary message; it does not end the connection.
    if (!value || !value->is_array()) {
        co_return ReadMessage{};
    }
    // std::in_place fills the inner optional with the array, which sets this result apart from the
    // empty one above.
    co_return ReadMessage(std::in_place, std::move(*value));
}

std::optional<crypto::SignedEvent> pairing_parse_event_frame(const nlohmann::json& frame) {
    if (!frame.is_array() || !is_text(frame_element(frame, 0), "EVENT") ||
        !is_text(frame_element(frame, 1), pairing_subscription_id)) {
        return std::nullopt;
    }
    auto event = json::read_value<crypto::SignedEvent>(frame_element(frame, 2));
    // An event that does not fit the expected shape is dropped just like a frame for another
    // subscription.
    if (!event) {
        return std::nullopt;
    }
    return std::move(*event);
}

// The address and the frame are taken by value, so the coroutine owns them while it is suspended
// and the handlers' references into them stay valid.
Task<RelayFrameOutcome> pairing_handle_relay_frame(platform::net::WebSocketConnection& connection,
                                                   RelayAuthState& auth,
                                                   const zuvo::pairing::PairingSession& session,
                                                   std::string relay_url, nlohmann::json frame) {
    if (!frame.is_array()) {
        co_return RelayFrameHandling::NotHandled;
    }
    const nlohmann::json& verb = frame_element(frame, 0);
    if (is_text(verb, "OK")) {
        co_return co_await handle_ok(connection, auth, session, frame);
    }
    if (is_text(verb, "AUTH")) {
        co_return co_await handle_auth(connection, auth, session, relay_url, frame);
    }
    if (is_text(verb, "CLOSED")) {
        co_return handle_closed(frame);
    }
    // Events also come out here, for the caller to parse.
    co_return RelayFrameHandling::NotHandled;
}

}  // namespace zuvo::app::pairing
