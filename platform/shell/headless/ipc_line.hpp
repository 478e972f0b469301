#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace zuvo::platform::shell::headless {

// Why a line is not a message, and the callback to answer under when the line named one.
struct MalformedLine {
    std::optional<CallbackId> callback;
    std::string reason;
};

// Reads one line of the headless protocol: a JSON object with `cmd`, `callback`, and optionally
// `error`, `payload` or `raw` (a raw byte body with its headers), `options`, `window` (the
// calling web view's label, "main" by default) and `frame` (the capability of the plugin frame
// that makes the call, as a window's bridge would report it).
std::expected<IpcMessage, MalformedLine> read_ipc_line(std::string_view line);
// What answers a line longer than `limit` bytes, which is never read as a message.
MalformedLine oversized_ipc_line(std::size_t limit);

// The answer to a line that is no message; answers and channel events are the page messages of
// page_messages.hpp, one a line.
std::string malformed_line_answer(const MalformedLine& malformed);

}  // namespace zuvo::platform::shell::headless
