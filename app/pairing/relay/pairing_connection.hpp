#pragma once

#include <deque>
#include <memory>
#include <string>

#include "app/pairing/pairing_exchange.hpp"
#include "app/pairing/relay/pairing_relay_frames.hpp"
#include "core/crypto/event.hpp"
#include "platform/clock.hpp"
#include "platform/net/websocket_client.hpp"

namespace zuvo::app::pairing {

// The most pairing events kept before the relay's end of stored events.
inline constexpr std::size_t most_early_events = 32;

// The listening post of one pairing, owned by its task and never shared: the connection is used
// first by the connection step and then by the exchange, never by two at once.
struct PairingConnection {
    std::unique_ptr<platform::net::WebSocketConnection> connection;
    RelayAuthState auth;
    // Received before the end of stored events, in arrival order.
    std::deque<crypto::SignedEvent> early_events;
    PairingExchange exchange;
    std::string relay_url;
    std::string link;
    std::string qr_svg;
    // Right after the session was made; the QR code's validity counts from here.
    platform::Clock::time_point session_start{};
};

}  // namespace zuvo::app::pairing
