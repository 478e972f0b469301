#pragma once

#include <string>
#include <string_view>

#include "core/json/written_json.hpp"
#include "platform/shell/shell.hpp"

// The messages that both shells carry to a page, as JSON text: the headless shell writes each
// on a line of its own, the window shell hands it to the page's bridge as a string.
namespace zuvo::platform::shell {

// {"callback":N,"ok":value}, or "err" for a failure, the value put in as written.
std::string answer_message(CallbackId callback, AnswerKind kind, const json::WrittenJson& value);
// The same message up to the value, for a shell that writes a long value out where it lies: the
// value and a closing brace follow.
std::string answer_message_head(CallbackId callback, AnswerKind kind);
// {"callback":N,"bytes":"<standard padded base64>"}, a successful answer of raw bytes.
std::string bytes_answer_message(CallbackId callback, std::string_view bytes);
// {"channel":N,"event":event}, the event put in as written.
std::string channel_event_message(ChannelId channel, const json::WrittenJson& event);

}  // namespace zuvo::platform::shell
