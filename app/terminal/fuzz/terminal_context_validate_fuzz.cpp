// Any bytes read as a terminal context and validated: the validation never fails to answer, and
// a context it accepts keeps the bounds that the shell's environment relies on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/records/terminal_context.hpp"
#include "app/terminal/terminal_context_validation.hpp"
#include "core/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto context = zuvo::json::read_text<zuvo::app::records::TerminalContext>(text);
    if (!context) {
        return 0;
    }
    if (!zuvo::app::terminal::terminal_context_validate(*context)) {
        return 0;
    }
    if (context->channel_name.size() > 1024 || context->relay_url.size() > 2048 ||
        context->npub.size() != 63 || (context->thread_id && context->thread_id->size() != 64)) {
        std::abort();
    }
    for (const char character : context->relay_url) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) {
            std::abort();
        }
    }
    return 0;
}
