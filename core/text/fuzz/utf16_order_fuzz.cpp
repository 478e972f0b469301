#include <compare>
#include <cstdlib>
#include <string_view>

#include "core/text/utf8.hpp"

// Splits the input in two texts, well-formed or not, and checks that their UTF-16 order is a
// total order that agrees with itself both ways round; AddressSanitizer watches every read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t split = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view left = bytes.substr(0, split);
    const std::string_view right = bytes.substr(split);
    const std::strong_ordering forward = zuvo::text::compare_utf16(left, right);
    const std::strong_ordering backward = zuvo::text::compare_utf16(right, left);
    if ((forward == std::strong_ordering::less) != (backward == std::strong_ordering::greater) ||
        (forward == std::strong_ordering::equal) != (backward == std::strong_ordering::equal)) {
        std::abort();
    }
    if (zuvo::text::compare_utf16(left, left) != std::strong_ordering::equal) {
        std::abort();
    }
    return 0;
}
