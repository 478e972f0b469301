#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/records/huddle_call.hpp"
#include "app/relay/huddle/huddle_relay.hpp"
#include "audio-client/huddle_audio_connection.hpp"
#include "audio-client/huddle_tls_config.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view invalid_huddle_relay_error = "Invalid Huddle relay";

// Where the TLS configuration of audio connections comes from: the process's one in Zuvo, one
// that trusts a loopback relay in tests.
using HuddleTlsSource = std::function<audio_client::HuddleTls()>;

// The audio connection's address for a room of the community.
std::expected<audio_client::HuddleAudioRequest, std::string> huddle_audio_request(const records::Call& call,
                                                                                  std::string_view room);

// Opens and admits the room's audio connection on the community relay, signing as the person.
boost::asio::awaitable<std::expected<audio_client::HuddleAudioConnection, std::string>> connect_huddle_audio(
    const records::Call& call, std::string room, const HuddleRelay& relay, const HuddleTlsSource& tls,
    platform::Clock& clock);

}  // namespace zuvo::app::relay::huddle
