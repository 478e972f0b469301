#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/headless/ipc_line.hpp"

// The input as the `raw` member of a headless line: it is read as a request or refused under the
// line's callback, never crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line = R"({"cmd":"relay_upload_chunk","callback":1,"raw":)";
    line.append(reinterpret_cast<const char*>(data), size);
    line += "}";
    auto message = zuvo::platform::shell::headless::read_ipc_line(line);
    if (!message) {
        (void)zuvo::platform::shell::headless::malformed_line_answer(message.error());
    }
    return 0;
}
