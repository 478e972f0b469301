#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio-client/huddle_roster.hpp"
#include "core/crypto/event.hpp"
#include "core/url/url.hpp"
#include "platform/clock.hpp"
#include "platform/net/websocket_client.hpp"
#include "platform/runtime.hpp"

namespace zuvo::audio_client {

inline constexpr std::string_view huddle_connection_timed_out_error = "Huddle connection timed out";
inline constexpr std::string_view audio_connect_failed_prefix = "audio WS connect failed: ";
inline constexpr std::string_view huddle_challenge_timed_out_error = "Huddle challenge timed out";
inline constexpr std::string_view invalid_huddle_handshake_error = "Invalid Huddle handshake";
inline constexpr std::string_view invalid_huddle_challenge_error = "Invalid Huddle challenge";
inline constexpr std::string_view huddle_authentication_failed_error = "Huddle authentication failed";
inline constexpr std::string_view huddle_admission_timed_out_error = "Huddle admission timed out";
inline constexpr std::string_view huddle_admission_unconfirmed_error = "Huddle admission was not confirmed";
inline constexpr std::string_view invalid_huddle_publisher_index_error = "Invalid Huddle publisher index";

inline constexpr std::chrono::seconds huddle_connection_step_limit{15};
inline constexpr std::chrono::seconds admission_reply_limit{5};
inline constexpr std::size_t huddle_challenge_limit = 4096;
inline constexpr std::uint16_t huddle_authentication_kind = 22242;
inline constexpr int huddle_protocol_version = 2;

// Signs an event with the person's identity; its failure text is passed on unchanged.
using HuddleEventSigner =
    std::function<platform::Task<std::expected<crypto::SignedEvent, std::string>>(crypto::EventTemplate)>;

// Where and as whom one admission is made.
struct HuddleAudioRequest {
    // wss, with the path "/huddle/<room>/audio".
    url::Url url;
    // The address named in the authentication event: the wss origin without a trailing "/".
    std::string relay_tag;
    // Sent as `parent_channel_id`; null when absent.
    std::optional<std::string> parent;
};

// An admitted audio connection, owned by the huddle session from here on.
struct HuddleAudioConnection {
    std::unique_ptr<platform::net::WebSocketConnection> socket;
    std::uint8_t publisher_index = 0;
    RosterMap roster;
};

// The kind-22242 authentication template: empty content, the tags relay and challenge in that
// order.
crypto::EventTemplate huddle_authentication_template(std::string_view relay_tag, std::string_view challenge,
                                                     std::uint64_t created_at);

// The auth message: every member, and the embedded event's, in alphabetical order, compact.
std::string huddle_auth_message(const crypto::SignedEvent& event, const std::optional<std::string>& parent);

// Opens the WebSocket and runs the three-step admission, all within 15 seconds of `clock`, each
// reply within 5. Abandoning it closes whatever was open.
platform::Task<std::expected<HuddleAudioConnection, std::string>> admit_huddle_audio(
    HuddleAudioRequest request, std::shared_ptr<const platform::net::WebSocketTls> tls,
    HuddleEventSigner signer, platform::Clock& clock);

}  // namespace zuvo::audio_client
