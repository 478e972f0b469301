#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/utf8.hpp"
#include "platform/net/websocket_frame.hpp"

// What a relay sends is outside input. The bytes arrive in pieces of the sizes the first byte
// picks, as reads from the socket would bring them; whatever the reader gives must hold to the
// limits: no more consumed than given, no frame or message over the limit, no control payload
// over 125 bytes, text only in UTF-8, and a failure only with a code the client may send.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::size_t limit = 256;
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    zuvo::platform::net::WebSocketMessageReader reader(limit);
    std::string buffer;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        buffer.append(input.substr(at, piece));
        for (;;) {
            const auto step = reader.next(buffer);
            if (!step) {
                const std::uint16_t code = step.error();
                if (code != 1002 && code != 1007 && code != 1009) {
                    std::abort();
                }
                return 0;
            }
            if (step->consumed > buffer.size()) {
                std::abort();
            }
            buffer.erase(0, step->consumed);
            if (!step->frame) {
                break;
            }
            const auto& frame = *step->frame;
            using Kind = zuvo::platform::net::WebSocketFrameKind;
            const bool control =
                frame.kind == Kind::Ping || frame.kind == Kind::Pong || frame.kind == Kind::Close;
            if (frame.payload.size() > (control ? 125 : limit) ||
                (frame.kind == Kind::Text && !zuvo::text::is_valid_utf8(frame.payload))) {
                std::abort();
            }
        }
    }
    return 0;
}
