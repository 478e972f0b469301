#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "testing/relay/nostr_relay_state.hpp"

namespace zuvo::testing {

using NostrTlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Accepts the WebSocket upgrade and speaks NIP-01 on it until the client goes: AUTH (a NIP-42
// challenge first, the client's kind 22242 answer checked), REQ (stored matches newest first,
// EOSE, then live events), CLOSE, EVENT (checked, stored, answered with OK), NOTICE for what
// it cannot read, and CLOSED for a subscription it refuses. `relay_url` is the address an
// authentication event must name.
boost::asio::awaitable<void> serve_nostr_connection(
    NostrTlsStream& stream, const boost::beast::http::request<boost::beast::http::string_body>& upgrade,
    NostrRelayState& state, std::string relay_url);

}  // namespace zuvo::testing
