#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/shell/headless/ipc_line.hpp"
#include "platform/shell/page_messages.hpp"

// Any input line is either a message or a malformed-line answer; neither may crash, and a
// message's answer line must be writable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto message = zuvo::platform::shell::headless::read_ipc_line(line);
    if (!message) {
        (void)zuvo::platform::shell::headless::malformed_line_answer(message.error());
        return 0;
    }
    (void)zuvo::platform::shell::answer_message(
        message->callback, zuvo::platform::shell::AnswerKind::Success,
        zuvo::json::WrittenJson(zuvo::json::dump(nlohmann::json(message->command))));
    return 0;
}
