#include "platform/shell/page_messages.hpp"

#include "core/json/writer.hpp"

namespace zuvo::platform::shell {

std::string answer_message(CallbackId callback, AnswerKind kind, const json::WrittenJson& value) {
    std::string message;
    message.reserve(value.text.size() + 32);
    json::Writer writer(message);
    writer.write_raw("{\"callback\":");
    writer.write_unsigned(callback);
    writer.write_raw(kind == AnswerKind::Success ? ",\"ok\":" : ",\"err\":");
    writer.write_raw(value.text);
    writer.write_raw('}');
    return message;
}

std::string channel_event_message(ChannelId channel, const json::WrittenJson& event) {
    std::string message;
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
