// Valid UTF-8 read in random pieces: the texts taken from the pieces join to exactly the input,
// nothing is left pending at its end, and no piece's text splits a character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/plugin_host/host_process_text.hpp"
#include "core/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte seeds the sizes of the pieces; the rest, made valid, is the output.
    unsigned seed = data[0];
    const std::string input =
        zuvo::text::replace_invalid_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    std::string pending;
    std::string joined;
    for (std::size_t at = 0; at < input.size();) {
        seed = seed * 1103515245U + 12345U;
        const std::size_t piece = 1 + (seed >> 16) % 7;
        const std::string text = zuvo::app::plugin_host::host_process_take_text(
            pending, std::string_view(input).substr(at, piece));
        if (!zuvo::text::is_valid_utf8(text)) {
            std::abort();
        }
        joined += text;
        at += piece;
    }
    if (!pending.empty() || joined != input) {
        std::abort();
    }
    return 0;
}
