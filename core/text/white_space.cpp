#include "core/text/white_space.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "core/text/utf8.hpp"

namespace zuvo::text {
namespace {

// U8_NEXT and U8_PREV give a negative value for malformed bytes, which is never white space.
bool is_white_space_unit(UChar32 character) {
    return character >= 0 && is_white_space(static_cast<char32_t>(character));
}

}  // namespace

bool is_white_space(char32_t point) {
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 ||
           point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 ||
           point == 0x202F || point == 0x205F || point == 0x3000;
}

bool is_blank_text(std::string_view text) {
    return std::ranges::all_of(decode_utf8_lossy(text), is_white_space);
}

std::string_view trim_unicode_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 character = 0;
        U8_NEXT(bytes, next, length, character);
        if (!is_white_space_unit(character)) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 character = 0;
        U8_PREV(bytes, start, previous, character);
        if (!is_white_space_unit(character)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace zuvo::text
