/*
 * Turns one input line into a message for the handler, or into a reason for refusing it that can
 * be sent back as an answer line. Fields are checked one after another and the first bad one ends
 * the reading. The callback is read before the others, so that later refusals can name the call
 * they belong to.
 */
#include "platform/shell/headless/ipc_line.hpp"

#include "core/json/writer.hpp"
#include "platform/shell/call_text.hpp"
#include "platform/shell/raw_request.hpp"

namespace zuvo::platform::shell::headless {
namespace {

std::string malformed_text(std::string_view reason) {
    std::string text = "Malformed IPC message: ";
    text += reason;
    return text;
}

}  // namespace

// No callback is known at this point; `oversized_line` in the shell adds the one it finds in the
// kept opening.
MalformedLine oversized_ipc_line(std::size_t limit) {
    return {std::nullopt, malformed_text("the line exceeds " + std::to_string(limit) + " bytes")};
}

std::expected<IpcMessage, MalformedLine> read_ipc_line(std::string_view line) {
    json::RepeatedArguments repeated;
    auto parsed = parse_call_text(line, repeated);
    if (!parsed) {
        return std::unexpected(
            MalformedLine{std::nullopt, malformed_text("the line is not JSON: " + parsed.error())});
    }
    const nlohmann::json& value = *parsed;
    if (!value.is_object()) {
        return std::unexpected(MalformedLine{std::nullopt, malformed_text("expected a JSON object")});
    }
    const auto callback = value.find("callback");
    // Until this check has passed, failures carry no callback. A value of -1, 1.5 or "7" is
    // refused, as is a missing one.
    if (callback == value.end() || !callback->is_number_unsigned()) {
        return std::unexpected(
            MalformedLine{std::nullopt, malformed_text("`callback` must be an unsigned integer")});
    }
    IpcMessage message;
    message.callback = callback->get<CallbackId>();
    // From here on each refusal carries the callback, so the sender can match it to its call.
    const auto refuse = [&](std::string_view reason) {
        return std::unexpected(MalformedLine{message.callback, malformed_text(reason)});
    };
    const auto command = value.find("cmd");
    if (command == value.end() || !command->is_string()) {
        return refuse("`cmd` must be a string");
    }
    message.command = command->get<std::string>();
    if (const auto error = value.find("error"); error != value.end()) {
        if (!error->is_number_unsigned()) {
            return refuse("`error` must be an unsigned integer");
        }
        message.error = error->get<CallbackId>();
    }
    const auto payload = value.find("payload");
    if (payload != value.end()) {
        message.payload = *payload;
        // Handed over only along with `payload`; for a `raw` request the message keeps its
        // default.
        message.repeated_arguments = std::move(repeated);
    }
    if (const auto raw = value.find("raw"); raw != value.end()) {
        // Presence counts, not content: even a `payload` of null next to `raw` is refused.
        if (payload != value.end()) {
            return refuse("`payload` and `raw` cannot both be given");
        }
        auto request = read_raw_request(*raw);
        if (!request) {
            return refuse(request.error());
        }
        message.payload = std::move(request->payload);
        message.headers = std::move(request->headers);
    }
    if (const auto options = value.find("options"); options != value.end()) {
        if (!options->is_object()) {
            return refuse("`options` must be an object");
        }
        message.options = *options;
    }
    if (const auto window = value.find("window"); window != value.end()) {
        if (!window->is_string()) {
            return refuse("`window` must be a string");
        }
        // One name fills both labels, since a window here holds a single web view of the same
        // label. Without `window` the message's defaults stand.
        message.webview_label = window->get<std::string>();
        message.window_label = message.webview_label;
    }
    if (const auto frame = value.find("frame"); frame != value.end()) {
        if (!frame->is_string()) {
            return refuse("`frame` must be a string");
        }
        message.plugin_frame = frame->get<std::string>();
    }
    return message;
}

std::string malformed_line_answer(const MalformedLine& malformed) {
    // An unknown callback is written as null, so the key is present either way. A line with
    // callback 7 and no `cmd` gives `callback` 7 and `err` "Malformed IPC message: `cmd` must be a
    // string".
    nlohmann::json callback =
        malformed.callback ? nlohmann::json(*malformed.callback) : nlohmann::json(nullptr);
    return json::dump(nlohmann::json{{"callback", callback}, {"err", malformed.reason}});
}

}  // namespace zuvo::platform::shell::headless
