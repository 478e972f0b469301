#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/websocket_client.hpp"

namespace zuvo::platform::net {

enum class WebSocketOpcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// The close codes this client sends (RFC 6455, section 7.4.1).
inline constexpr std::uint16_t websocket_close_normal = 1000;
inline constexpr std::uint16_t websocket_close_protocol_error = 1002;
inline constexpr std::uint16_t websocket_close_invalid_payload = 1007;
inline constexpr std::uint16_t websocket_close_too_big = 1009;

// The largest payload of a control frame.
inline constexpr std::size_t websocket_control_payload_limit = 125;

// One final frame from the client, masked with `mask` as every client frame must be.
std::string websocket_client_frame(WebSocketOpcode opcode, std::string_view payload,
                                   const std::array<std::uint8_t, 4>& mask);

// The payload of a Close frame that carries `code`.
std::string websocket_close_payload(std::uint16_t code);

// What one call of `WebSocketMessageReader::next` made of the bytes it was given.
struct WebSocketReadStep {
    // How many bytes from the front of the input it used up; they are not given again.
    std::size_t consumed = 0;
    // A whole message or a control frame; nothing while more bytes are needed.
    std::optional<WebSocketFrame> frame;
};

// Reads the server's side of a connection: frames into whole messages (of at most `limit` bytes,
// as is each frame) and control frames. A breach of the protocol gives the close code with which
// the client fails the connection: 1002 for a masked, reserved, fragmented-control or out-of-order
// frame, 1007 for text or a close reason that is not UTF-8, 1009 for a frame or message over the
// limit.
class WebSocketMessageReader {
public:
    explicit WebSocketMessageReader(std::size_t limit) : m_limit(limit) {}

    std::expected<WebSocketReadStep, std::uint16_t> next(std::string_view input);

private:
    std::size_t m_limit;
    // The message whose first frame has come and whose final frame has not.
    std::optional<WebSocketFrameKind> m_kind;
    std::string m_message;
};

}  // namespace zuvo::platform::net
