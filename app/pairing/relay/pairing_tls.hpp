#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/websocket_client.hpp"

namespace zuvo::app::pairing {

inline constexpr std::string_view tls_setup_failed_text =
    "Couldn’t initialize the secure pairing connection.";

// The TLS client of one pairing, made afresh each time: TLS 1.2 and 1.3, AES-GCM and
// ChaCha20-Poly1305 suites with ECDHE only, groups X25519, P-256 and P-384, and the built-in
// roots in place of the system's store. A test authority is trusted beside them only when the
// test host hands one in.
std::expected<std::shared_ptr<const platform::net::WebSocketTls>, std::string> pairing_tls_setup(
    std::optional<std::string> test_authority_pem = std::nullopt);

}  // namespace zuvo::app::pairing
