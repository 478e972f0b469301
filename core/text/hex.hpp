#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::text {

inline constexpr std::string_view lower_hex_digits = "0123456789abcdef";

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char digit);

// Lowercase hexadecimal, two digits a byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Accepts upper- and lowercase digits; refuses an odd length or any other character.
std::expected<std::vector<std::uint8_t>, std::string> hex_decode(std::string_view text);

constexpr bool is_lower_hex_digit(char digit) {
    return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
}

// True for exactly `length` lowercase hexadecimal digits (the form of keys and event ids).
bool is_lower_hex(std::string_view text, std::size_t length);

}  // namespace zuvo::text
