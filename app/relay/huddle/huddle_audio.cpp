/*
 * Turns a call's community address and a room into a websocket request, then opens the audio
 * connection with it. The request is built before the TLS settings are fetched, so a bad address
 * fails without asking for them, and either failure ends the attempt with its own error.
 */
#include "app/relay/huddle/huddle_audio.hpp"

#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_websocket_url.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::relay::huddle {

std::expected<audio_client::HuddleAudioRequest, std::string> huddle_audio_request(const records::Call& call,
                                                                                  std::string_view room) {
    ZUVO_ASSIGN_OR_RETURN(const url::Url origin, parse_relay_origin(call.community));
    std::optional<url::Url> websocket = websocket_origin_of(origin);
    if (!websocket) {
        return std::unexpected(std::string(invalid_huddle_relay_error));
    }
    std::string relay_tag = websocket->href();
    while (relay_tag.ends_with('/')) {
        relay_tag.pop_back();
    }
    // The URL's path setter percent-encodes whatever a path cannot hold.
    websocket->set_pathname("/huddle/" + std::string(room) + "/audio");
    return audio_client::HuddleAudioRequest{std::move(*websocket), std::move(relay_tag), call.parent};
}

boost::asio::awaitable<std::expected<audio_client::HuddleAudioConnection, std::string>> connect_huddle_audio(
    const records::Call& call, std::string room, const HuddleRelay& relay, const HuddleTlsSource& tls,
    platform::Clock& clock) {
    ZUVO_CO_ASSIGN_OR_RETURN(audio_client::HuddleAudioRequest request, huddle_audio_request(call, room));
    ZUVO_CO_ASSIGN_OR_RETURN(std::shared_ptr<const platform::net::WebSocketTls> config, tls());
    // The signer captures this copy and not the `relay` reference, so it does not depend on that
    // object when it is called.
    auto identity = relay.identity;
    audio_client::HuddleEventSigner signer = [identity](crypto::EventTemplate event) {
        return identity->sign_event(std::move(event));
    };
    co_return co_await audio_client::admit_huddle_audio(std::move(request), std::move(config),
                                                        std::move(signer), clock);
}

}  // namespace zuvo::app::relay::huddle
