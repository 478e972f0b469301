#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/websocket_client.hpp"

namespace zuvo::audio_client {

inline constexpr std::string_view system_tls_certificates_unavailable_error =
    "System TLS certificates unavailable";
inline constexpr std::string_view huddle_tls_unavailable_error = "Huddle TLS unavailable";

using HuddleTls = std::expected<std::shared_ptr<const platform::net::WebSocketTls>, std::string>;

// A WebSocket TLS configuration, or the huddle's text for why it could not be made.
HuddleTls make_huddle_tls(const platform::net::WebSocketTlsOptions& options);

// The process's one huddle TLS configuration, made on first use from the system's roots alone;
// whatever that first attempt gave is kept until exit. Concurrent first users wait for it.
HuddleTls huddle_tls_config();

// A certificate authority that the process's configuration trusts beside the system's roots.
// Only the test program calls it, before the first huddle, so that it can reach a loopback relay;
// the shipped program never does.
void trust_additional_huddle_authority(std::string authority_pem);

}  // namespace zuvo::audio_client
