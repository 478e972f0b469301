/*
 * Turns what the relay sends during admission into a JSON value or an error text. The coroutine
 * takes frames off the socket until one settles the matter and hands the first text payload to the
 * parser, which tells a refusal from any other JSON. Whether the value fits the current admission
 * step is for the caller to check, and so is any time limit.
 */
#include "audio-client/admission_reply.hpp"

#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::audio_client {

std::expected<nlohmann::json, std::string> read_admission_text(std::string_view text) {
    auto value = json::parse(text);
    if (!value) {
        return std::unexpected(std::string(invalid_huddle_response_error));
    }
    if (value->is_object()) {
        const auto type = value->find("type");
        if (type != value->end() && *type == "error") {
            const auto message = value->find("message");
            // A `message` that is missing or not a string falls through to the fixed text:
            // {"type":"error","message":4} gives "Huddle rejected by relay".
            if (message != value->end() && message->is_string()) {
                return std::unexpected(std::string(text::first_scalars(message->get_ref<const std::string&>(),
                                                                       relay_reason_character_limit)));
            }
            return std::unexpected(std::string(huddle_rejected_error));
        }
    }
    return std::move(*value);
}

platform::Task<std::expected<nlohmann::json, std::string>> read_admission_reply(
    platform::net::WebSocketConnection& socket) {
    using platform::net::WebSocketFrameKind;
    for (;;) {
        platform::net::WebSocketFrame frame = co_await socket.receive();
        // An if chain rather than a switch: g++ 12 miscompiles co_await inside switch cases.
        if (frame.kind == WebSocketFrameKind::Ping) {
            // Answered and flushed before reading on; the wait for the reply goes on.
            if (!co_await socket.send_pong(std::move(frame.payload))) {
                co_return std::unexpected(std::string(huddle_disconnected_error));
            }
        } else if (frame.kind == WebSocketFrameKind::Text) {
            co_return read_admission_text(frame.payload);
        } else if (frame.kind != WebSocketFrameKind::Pong) {
            // A binary frame lands here too, since admission replies are read from text frames
            // alone.
            co_return std::unexpected(std::string(huddle_disconnected_during_admission_error));
        }
    }
}

}  // namespace zuvo::audio_client
