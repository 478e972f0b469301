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
        switch (frame.kind) {
            case WebSocketFrameKind::Ping:
            case WebSocketFrameKind::Pong:
                // The connection has already answered the ping with the same payload.
                continue;
            case WebSocketFrameKind::Text:
                co_return read_admission_text(frame.payload);
            default:
                co_return std::unexpected(std::string(huddle_disconnected_during_admission_error));
        }
    }
}

}  // namespace zuvo::audio_client
