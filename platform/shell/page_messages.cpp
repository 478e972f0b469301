/*
 * Builds the JSON text of answers and channel events by joining pieces around values that are
 * already JSON. Such a value goes in unescaped and unchecked, so malformed text would spoil the
 * whole message. Raw bytes are encoded here first, as base64 inside a JSON string.
 */
#include "platform/shell/page_messages.hpp"

#include "core/json/writer.hpp"
#include "core/text/base64.hpp"

namespace zuvo::platform::shell {

std::string answer_message_head(CallbackId callback, AnswerKind kind) {
    std::string head;
    json::Writer writer(head);
    writer.write_raw("{\"callback\":");
    writer.write_unsigned(callback);
    writer.write_raw(kind == AnswerKind::Success ? ",\"ok\":" : ",\"err\":");
    return head;
}

std::string answer_message(CallbackId callback, AnswerKind kind, const json::WrittenJson& value) {
    std::string message = answer_message_head(callback, kind);
    // The extra byte is for the brace: callback 7 with the value true takes 19 + 4 + 1 = 24 bytes,
    // giving {"callback":7,"ok":true}.
    message.reserve(message.size() + value.text.size() + 1);
    message.append(value.text);
    message.push_back('}');
    return message;
}

std::string bytes_answer_message(CallbackId callback, std::string_view bytes) {
    std::string message = "{\"callback\":";
    message += std::to_string(callback);
    message += ",\"bytes\":\"";
    // Base64 holds no quote or backslash, so it needs no escaping between the quotes.
    message += text::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    message += "\"}";
    return message;
}

void PageConnection::answer_bytes(CallbackId callback, std::optional<CallbackId> error, std::string bytes) {
    const std::string encoded =
        text::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    answer(callback, error, AnswerKind::Success, json::WrittenJson("\"" + encoded + "\""));
}

std::string channel_event_message(ChannelId channel, const json::WrittenJson& event) {
    std::string message;
    // The fixed text takes 21 of the 32 bytes, leaving 11 digits for the channel; a longer number
    // just makes the string grow.
    message.reserve(event.text.size() + 32);
    json::Writer writer(message);
    writer.write_raw("{\"channel\":");
    writer.write_unsigned(channel);
    writer.write_raw(",\"event\":");
    writer.write_raw(event.text);
    writer.write_raw('}');
    return message;
}

}  // namespace zuvo::platform::shell
