#include "core/text/white_space.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"

namespace zuvo::text {

bool is_white_space(char32_t point) {
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 ||
           point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 ||
           point == 0x202F || point == 0x205F || point == 0x3000;
}

bool is_blank_text(std::string_view text) {
    return std::ranges::all_of(decode_utf8_lossy(text), is_white_space);
}

}  // namespace zuvo::text
