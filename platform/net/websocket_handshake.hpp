#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "platform/runtime.hpp"

namespace zuvo::platform::net {

// The Sec-WebSocket-Accept value that answers `key` (RFC 6455, section 4.2.2).
std::string websocket_accept_value(std::string_view key);

// The RFC 6455 opening handshake over an open TLS stream: the upgrade request with only the
// headers it needs, then the server's answer, which must switch protocols and accept our key
// with no extension or subprotocol. The answer is read up to its end only, so whatever the
// server sent after it stays in `buffer` as the first bytes of the connection.
Task<std::expected<void, std::string>> open_websocket_handshake(
    asio::ssl::stream<asio::ip::tcp::socket>& stream, boost::beast::flat_buffer& buffer, std::string host,
    std::string target);

}  // namespace zuvo::platform::net
