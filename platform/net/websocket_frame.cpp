/*
 * Builds masked frames for the client to send and turns the server's bytes back into messages.
 * `next` walks its input frame by frame: the header reader validates and sizes a frame, a control
 * frame is handed out at once, and data frames gather in `m_kind` and `m_message` until the final
 * one arrives. Those two members outlive a call, so a message may span many calls. The caller must
 * drop `consumed` bytes before calling again, even when no frame came back, or fragments already
 * gathered would be read twice.
 */
#include "platform/net/websocket_frame.hpp"

#include "core/text/utf8.hpp"

namespace zuvo::platform::net {
namespace {

struct ServerFrameHeader {
    bool final = false;
    WebSocketOpcode opcode = WebSocketOpcode::Continuation;
    std::size_t header_size = 0;
    std::uint64_t payload_size = 0;
};

// Reads the most significant byte first, so 0x01 0x00 gives 256. The cast keeps bytes from 0x80 up
// from being sign-extended over the higher bits. The caller must have checked that `offset +
// count` bytes are there.
std::uint64_t big_endian_at(std::string_view bytes, std::size_t offset, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < count; ++index) {
        value = value << 8 | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

bool is_known_opcode(unsigned value) {
    return value <= 0x2 || (value >= 0x8 && value <= 0xA);
}

bool is_control(WebSocketOpcode opcode) {
    return static_cast<unsigned>(opcode) >= 0x8;
}

// A server frame's header: nothing while more bytes are needed, else the header or the close code
// of its breach. Lengths must be written in their shortest form.
std::expected<std::optional<ServerFrameHeader>, std::uint16_t> read_server_frame_header(
    std::string_view bytes, std::size_t limit) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    const unsigned opcode = first & 0x0Fu;
    // The 0x70 bits belong to extensions, and the handshake accepts none. The top bit of the
    // second byte marks a masked payload, which only a client may send.
    if ((first & 0x70u) != 0 || !is_known_opcode(opcode) || (second & 0x80u) != 0) {
        return std::unexpected(websocket_close_protocol_error);
    }
    ServerFrameHeader header{(first & 0x80u) != 0, static_cast<WebSocketOpcode>(opcode), 2, second & 0x7Fu};
    // 126 and 127 are not lengths but markers for a 2-byte or 8-byte length that follows. 126 then
    // 0x01 0x00 means a payload of 256 and a header of 4 bytes.
    if (header.payload_size == 126 || header.payload_size == 127) {
        const std::size_t length_size = header.payload_size == 126 ? 2 : 8;
        if (bytes.size() < 2 + length_size) {
            return std::nullopt;
        }
        header.payload_size = big_endian_at(bytes, 2, length_size);
        header.header_size += length_size;
        // A 2-byte length of 125 is refused because seven bits would have held it. An 8-byte
        // length must also leave its top bit clear.
        const std::uint64_t shortest = length_size == 2 ? 126 : 65'536;
        if (header.payload_size < shortest || header.payload_size >> 63 != 0) {
            return std::unexpected(websocket_close_protocol_error);
        }
    }
    if (is_control(header.opcode) &&
        (!header.final || header.payload_size > websocket_control_payload_limit)) {
        return std::unexpected(websocket_close_protocol_error);
    }
    // Judged from the header alone, so an oversized frame is refused before its payload is
    // buffered. It also means a returned payload size fits in `std::size_t`.
    if (header.payload_size > limit) {
        return std::unexpected(websocket_close_too_big);
    }
    return header;
}

// Leaves out 1005, 1006 and 1015, which are reserved for local reporting and must not appear on
// the wire, along with the ranges not open to use.
bool is_sendable_close_code(std::uint64_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// A Close frame's payload is empty, or a code that may be sent followed by a UTF-8 reason.
std::optional<std::uint16_t> close_payload_fault(std::string_view payload) {
    if (payload.empty()) {
        return std::nullopt;
    }
    // The size test comes first because the code takes two bytes; a lone byte would be read past
    // its end.
    if (payload.size() == 1 || !is_sendable_close_code(big_endian_at(payload, 0, 2))) {
        return websocket_close_protocol_error;
    }
    if (!text::is_valid_utf8(payload.substr(2))) {
        return websocket_close_invalid_payload;
    }
    return std::nullopt;
}

WebSocketFrameKind control_kind(WebSocketOpcode opcode) {
    if (opcode == WebSocketOpcode::Ping) {
        return WebSocketFrameKind::Ping;
    }
    return opcode == WebSocketOpcode::Pong ? WebSocketFrameKind::Pong : WebSocketFrameKind::Close;
}

}  // namespace

std::string websocket_client_frame(WebSocketOpcode opcode, std::string_view payload,
                                   const std::array<std::uint8_t, 4>& mask) {
    std::string frame;
    // 14 is the largest header: 2 fixed bytes, 8 of length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>(0x80u | static_cast<unsigned>(opcode)));
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(0x80u | payload.size()));
    } else {
        const std::size_t length_size = payload.size() <= 0xFFFF ? 2 : 8;
        frame.push_back(static_cast<char>(0x80u | (length_size == 2 ? 126u : 127u)));
        // Sends the highest byte first: a payload of 300 goes out as 0x01 0x2C. The decrement
        // inside the test lets the unsigned index reach 0 without wrapping.
        for (std::size_t index = length_size; index-- > 0;) {
            frame.push_back(
                static_cast<char>(static_cast<std::uint64_t>(payload.size()) >> (8 * index) & 0xFFu));
        }
    }
    frame.append(mask.begin(), mask.end());
    for (std::size_t index = 0; index < payload.size(); ++index) {
        frame.push_back(static_cast<char>(static_cast<unsigned char>(payload[index]) ^ mask[index % 4]));
    }
    return frame;
}

std::string websocket_close_payload(std::uint16_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFFu)};
}

std::expected<WebSocketReadStep, std::uint16_t> WebSocketMessageReader::next(std::string_view input) {
    WebSocketReadStep step;
    for (;;) {
        const std::string_view rest = input.substr(step.consumed);
        auto header = read_server_frame_header(rest, m_limit);
        if (!header) {
            return std::unexpected(header.error());
        }
        // An incomplete frame is left unconsumed and must be given again from its first byte.
        // `consumed` may still count earlier fragments taken in this call. The subtraction cannot
        // wrap, since a returned header lies wholly within `rest`.
        if (!*header || rest.size() - (*header)->header_size < (*header)->payload_size) {
            return step;
        }
        const ServerFrameHeader frame = **header;
        const std::string_view payload =
            rest.substr(frame.header_size, static_cast<std::size_t>(frame.payload_size));
        step.consumed += frame.header_size + payload.size();
        // Control frames may arrive between the fragments of a message, so this branch leaves
        // `m_kind` and `m_message` alone.
        if (is_control(frame.opcode)) {
            if (frame.opcode == WebSocketOpcode::Close) {
                if (auto fault = close_payload_fault(payload)) {
                    return std::unexpected(*fault);
                }
            }
            step.frame = WebSocketFrame{control_kind(frame.opcode), std::string(payload)};
            return step;
        }
        // A continuation needs a message under way, and a new message needs none.
        if ((frame.opcode == WebSocketOpcode::Continuation) != m_kind.has_value()) {
            return std::unexpected(websocket_close_protocol_error);
        }
        if (!m_kind) {
            m_kind =
                frame.opcode == WebSocketOpcode::Text ? WebSocketFrameKind::Text : WebSocketFrameKind::Binary;
        }
        // The header check bounds one frame, this one the sum: with a limit of 10, fragments of 6
        // and 5 pass singly and fail here.
        if (m_message.size() + payload.size() > m_limit) {
            return std::unexpected(websocket_close_too_big);
        }
        m_message.append(payload);
        if (frame.final) {
            const WebSocketFrameKind kind = *m_kind;
            m_kind.reset();
            // Checked on the whole message, because a fragment may end in the middle of a
            // character.
            if (kind == WebSocketFrameKind::Text && !text::is_valid_utf8(m_message)) {
                return std::unexpected(websocket_close_invalid_payload);
            }
            step.frame = WebSocketFrame{kind, std::exchange(m_message, {})};
            return step;
        }
    }
}

}  // namespace zuvo::platform::net
