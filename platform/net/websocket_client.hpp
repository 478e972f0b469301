#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "platform/runtime.hpp"

namespace zuvo::platform::net {

// The largest incoming message and frame, and the size of each of the read and write buffers.
inline constexpr std::size_t websocket_message_limit = 65'536;
inline constexpr std::size_t websocket_buffer_size = 131'072;
// The most frames read ahead of `receive`; beyond them the connection reads nothing more from
// the socket until one is taken.
inline constexpr std::size_t websocket_queued_frame_limit = 4;

struct WebSocketTlsOptions {
    // A PEM certificate authority trusted beside the roots (for loopback test peers).
    std::optional<std::string> additional_certificate_authority_pem;
    // PEM roots to trust in place of the system's bundle.
    std::optional<std::string_view> root_certificates_pem;
    // OpenSSL's lists, when the defaults will not do: TLS 1.2 cipher suites, TLS 1.3 cipher
    // suites and key-exchange groups, each in order of preference.
    std::optional<std::string> tls12_ciphers;
    std::optional<std::string> tls13_ciphersuites;
    std::optional<std::string> groups;
};

struct WebSocketOptions {
    // The largest incoming message and frame.
    std::size_t message_limit = websocket_message_limit;
};

enum class WebSocketTlsFailure {
    // Not one trusted root certificate could be loaded.
    NoSystemRoots,
    // The configuration itself could not be built.
    ConfigurationFailed,
};

// A TLS client configuration for WebSockets: the system's root certificates as trust anchors,
// TLS 1.2 and 1.3 only, the server's certificate checked against the host name. Shared
// read-only by every connection made with it.
class WebSocketTls;
std::expected<std::shared_ptr<const WebSocketTls>, WebSocketTlsFailure> create_websocket_tls(
    const WebSocketTlsOptions& options);

enum class WebSocketFrameKind {
    Text,
    Binary,
    // A ping from the peer. Nothing answers it but the caller's `send_pong`, so that a pong that
    // cannot be sent is the caller's to notice.
    Ping,
    Pong,
    // The peer's close frame.
    Close,
    // A read error or the end of the stream; nothing follows.
    Ended,
};

struct WebSocketFrame {
    WebSocketFrameKind kind = WebSocketFrameKind::Ended;
    // The message, or the control frame's payload.
    std::string payload;
};

// One open WebSocket connection. Frames are read in the background (so no read is ever cut off
// half-way), at most `websocket_queued_frame_limit` ahead of `receive`, and handed out in order;
// a wait in `receive` may be cancelled without losing a frame. A frame or message over the
// message limit fails the connection with close code 1009. One send at a time; a
// cancelled send may leave the connection unusable. Dropping the object closes the connection at
// once, without a closing handshake.
class WebSocketConnection {
public:
    virtual ~WebSocketConnection() = default;

    // Ends once `receive` has a frame to give at once, taking nothing, so it can lose a race
    // without losing a frame.
    virtual Task<void> frame_ready() = 0;
    // The next frame; after a Close or Ended frame every call gives Ended.
    virtual Task<WebSocketFrame> receive() = 0;
    virtual Task<std::expected<void, std::string>> send_text(std::string message) = 0;
    virtual Task<std::expected<void, std::string>> send_binary(std::string message) = 0;
    virtual Task<std::expected<void, std::string>> send_ping(std::string payload) = 0;
    virtual Task<std::expected<void, std::string>> send_pong(std::string payload) = 0;
    // Writes the Close frame that starts the closing handshake; does not wait for the peer's answer.
    virtual Task<std::expected<void, std::string>> send_close() = 0;
    // The most frames that were ever held unread at once.
    virtual std::size_t most_frames_held() = 0;
};

// Opens a connection to a wss URL (its host, port, path and query) with the RFC 6455 opening
// handshake: no extra headers, no subprotocol. A failure is the transport's own words.
Task<std::expected<std::unique_ptr<WebSocketConnection>, std::string>> connect_websocket(
    const url::Url& url, std::shared_ptr<const WebSocketTls> tls, WebSocketOptions options = {});

}  // namespace zuvo::platform::net
