/*
 * Converts bytes to lowercase hexadecimal and back, and checks text for the strict lowercase form.
 * Decoding takes either case, so "AF" decodes but encodes again as "af"; text that must match
 * character for character needs is_lower_hex.
 */
#include "core/text/hex.hpp"

#include <algorithm>

namespace zuvo::text {

int hex_digit_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(lower_hex_digits[byte >> 4]);
        text.push_back(lower_hex_digits[byte & 0x0f]);
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::unexpected("Odd number of hexadecimal digits");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // The even length checked above keeps index + 1 inside the text.
    for (std::size_t index = 0; index < text.size(); index += 2) {
        const int high = hex_digit_value(text[index]);
        const int low = hex_digit_value(text[index + 1]);
        // The -1 for a bad digit must be caught before the two halves are joined; "aF" gives 10
        // and 15, hence 175.
        if (high < 0 || low < 0) {
            return std::unexpected("Invalid hexadecimal digit");
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) {
        return false;
    }
    return std::ranges::all_of(text, is_lower_hex_digit);
}

}  // namespace zuvo::text
