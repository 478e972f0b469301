// Any bytes read as the window-state file: refused with the reader's text and a position, or
// read into entries; never anything else.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = zuvo::platform::shell::read_window_state_text(text);
    if (!read && read.error().find(" at line ") == std::string::npos) {
        std::abort();
    }
    return 0;
}
