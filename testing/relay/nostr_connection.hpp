#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "testing/relay/nostr_relay_state.hpp"
#include "testing/relay/relay_websocket.hpp"

namespace zuvo::testing {

// Speaks NIP-01 on an accepted WebSocket until the client goes: AUTH (a NIP-42
// challenge first, the client's kind 22242 answer checked), REQ (stored matches newest first,
// EOSE, then live events), CLOSE, EVENT (checked, stored, answered with OK), NOTICE for what
// it cannot read, and CLOSED for a subscription it refuses. `relay_url` is the address an
// authentication event must name.
boost::asio::awaitable<void> serve_nostr_connection(RelayWebSocket& socket, NostrRelayState& state,
                                                    std::string relay_url);

}  // namespace zuvo::testing
