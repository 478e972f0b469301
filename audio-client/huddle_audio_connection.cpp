/*
 * Takes a huddle audio connection from a URL to an admitted state. The outer coroutine runs the
 * whole exchange under one overall limit, and inside it each wait for a reply gets a shorter limit
 * of its own. The exchange is strictly ordered: connect, read the challenge, have an event
 * carrying it signed, send that event, read the confirmation. A failing step ends the exchange
 * with its own text, and the socket, held by a local unique_ptr until the last line, is released
 * with it.
 */
#include "audio-client/huddle_audio_connection.hpp"

#include "audio-client/admission_reply.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/json/writer.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::audio_client {
namespace {

using platform::Task;

// A reply read under its own limit; the limit's text when it runs out.
Task<std::expected<nlohmann::json, std::string>> reply_within(platform::net::WebSocketConnection& socket,
                                                              platform::Clock& clock,
                                                              std::string_view timeout_text) {
    // The signal is never raised, so only the reply or the clock can end the wait.
    const platform::CancelSignal never;
    auto reply = co_await platform::run_until(read_admission_reply(socket), never, clock,
                                              clock.now() + admission_reply_limit);
    // Two layers come back: an empty outer result means the time ran out, while the inner one
    // holds the reply or its own error, passed on as it is.
    if (!reply) {
        co_return std::unexpected(std::string(timeout_text));
    }
    co_return std::move(*reply);
}

// True also establishes that the reply is an object, which lets the callers use `find` on it
// afterwards. A `type` that is not a string counts as no match.
bool has_type(const nlohmann::json& reply, std::string_view type) {
    if (!reply.is_object()) {
        return false;
    }
    const auto found = reply.find("type");
    return found != reply.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

// Expects an object, as has_type has already confirmed. The limit counts bytes and is inclusive:
// 4096 pass, 4097 do not, and an empty challenge is refused.
std::optional<std::string> challenge_of(const nlohmann::json& reply) {
    const auto found = reply.find("challenge");
    if (found == reply.end() || !found->is_string()) {
        return std::nullopt;
    }
    const auto& challenge = found->get_ref<const std::string&>();
    if (challenge.empty() || challenge.size() > huddle_challenge_limit) {
        return std::nullopt;
    }
    return challenge;
}

Task<std::expected<HuddleAudioConnection, std::string>> admit(
    HuddleAudioRequest request, std::shared_ptr<const platform::net::WebSocketTls> tls,
    HuddleEventSigner signer, platform::Clock& clock) {
    auto opened = co_await platform::net::connect_websocket(request.url, std::move(tls));
    if (!opened) {
        co_return std::unexpected(std::string(audio_connect_failed_prefix) + opened.error());
    }
    std::unique_ptr<platform::net::WebSocketConnection> socket = std::move(*opened);

    ZUVO_CO_ASSIGN_OR_RETURN(const nlohmann::json first,
                             co_await reply_within(*socket, clock, huddle_challenge_timed_out_error));
    if (!has_type(first, "challenge")) {
        co_return std::unexpected(std::string(invalid_huddle_handshake_error));
    }
    const std::optional<std::string> challenge = challenge_of(first);
    if (!challenge) {
        co_return std::unexpected(std::string(invalid_huddle_challenge_error));
    }

    // The event's time comes from the system's Unix time and not from `clock`, which serves the
    // limits alone. The signer has no limit of its own, so a slow one is cut off only by the
    // overall 15 seconds.
    ZUVO_CO_ASSIGN_OR_RETURN(const crypto::SignedEvent signed_event,
                             co_await signer(huddle_authentication_template(request.relay_tag, *challenge,
                                                                            platform::unix_now_seconds())));
    if (!co_await socket->send_text(huddle_auth_message(signed_event, request.parent))) {
        co_return std::unexpected(std::string(huddle_authentication_failed_error));
    }

    // This wait starts a fresh 5 seconds; time left over from the challenge is not carried across.
    ZUVO_CO_ASSIGN_OR_RETURN(const nlohmann::json second,
                             co_await reply_within(*socket, clock, huddle_admission_timed_out_error));
    if (!has_type(second, "joined")) {
        co_return std::unexpected(std::string(huddle_admission_unconfirmed_error));
    }
    const auto index = second.find("peer_index");
    // A missing member and one outside 0 to 255 both end up as nullopt and share one error text.
    const auto publisher_index = index == second.end() ? std::nullopt : read_small_index(*index);
    if (!publisher_index) {
        co_return std::unexpected(std::string(invalid_huddle_publisher_index_error));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(const std::vector<RosterEntry> roster, read_huddle_roster(second));
    co_return HuddleAudioConnection{std::move(socket), *publisher_index, roster_map_from(roster)};
}

}  // namespace

crypto::EventTemplate huddle_authentication_template(std::string_view relay_tag, std::string_view challenge,
                                                     std::uint64_t created_at) {
    return crypto::EventTemplate{
        created_at,
        huddle_authentication_kind,
        {{"relay", std::string(relay_tag)}, {"challenge", std::string(challenge)}},
        "",
    };
}

std::string huddle_auth_message(const crypto::SignedEvent& event, const std::optional<std::string>& parent) {
    // The value model's objects keep their members sorted, which is the order the relay expects.
    const nlohmann::json message = {
        {"event", crypto::signed_event_json(event)},
        {"parent_channel_id", parent ? nlohmann::json(*parent) : nlohmann::json(nullptr)},
        {"protocol_version", huddle_protocol_version},
        {"type", "auth"},
    };
    return json::dump(message);
}

Task<std::expected<HuddleAudioConnection, std::string>> admit_huddle_audio(
    HuddleAudioRequest request, std::shared_ptr<const platform::net::WebSocketTls> tls,
    HuddleEventSigner signer, platform::Clock& clock) {
    const platform::CancelSignal never;
    // `clock` is held by reference throughout, so it must outlive the task; the other arguments
    // are moved into it.
    auto admitted =
        co_await platform::run_until(admit(std::move(request), std::move(tls), std::move(signer), clock),
                                     never, clock, clock.now() + huddle_connection_step_limit);
    if (!admitted) {
        co_return std::unexpected(std::string(huddle_connection_timed_out_error));
    }
    co_return std::move(*admitted);
}

}  // namespace zuvo::audio_client
