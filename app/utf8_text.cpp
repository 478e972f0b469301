/*
 * Walks the bytes one code point at a time, checking each fully before counting it, and gives up
 * at the first malformed sequence. Empty input gives zero.
 */
#include "app/utf8_text.hpp"

namespace zuvo::app {

std::optional<std::size_t> utf16_length_of_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t units = 0;
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::uint8_t lead = bytes[index];
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms, so
            // the overlong check below needs no two-byte case.
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            return std::nullopt;
        }
        // index is below the size here, so the subtraction cannot wrap.
        if (bytes.size() - index < length) {
            return std::nullopt;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const std::uint8_t next = bytes[index + offset];
            if ((next & 0xC0u) != 0x80u) {
                return std::nullopt;
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
        if (overlong || surrogate || point > 0x10FFFF) {
            return std::nullopt;
        }
        // Points above the basic plane take a surrogate pair: F0 9F 98 80 decodes to 0x1F600 and
        // adds two units, while E2 82 AC decodes to 0x20AC and adds one.
        units += point >= 0x10000 ? 2 : 1;
        index += length;
    }
    return units;
}

}  // namespace zuvo::app
