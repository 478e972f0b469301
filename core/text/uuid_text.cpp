/*
 * Checks the written forms of a UUID and writes a version 4 one. The length of a text alone picks
 * the form it is held to; braces or prefix are checked first, and the 36 characters inside go to
 * one shared hyphenated check. The helpers report the first fault they meet as a sentence, or
 * nothing, and the yes-or-no test asks only whether there was a fault, so the two cannot disagree.
 * The lowercase test stands apart and builds no message.
 */
#include "core/text/uuid_text.hpp"

#include <algorithm>
#include <array>

#include "core/text/hex.hpp"

namespace zuvo::text {
namespace {

enum class DigitCase { Lower, Either };

constexpr std::string_view urn_prefix = "urn:uuid:";

// The places follow from groups of 8, 4, 4, 4 and 12 digits: 8, then 8 + 1 + 4 = 13, then 18 and
// 23. They count from the start of the hyphenated form, not of the whole text.
bool is_hyphen_place(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

// A byte as a reason shows it: a printable ASCII character between backquotes, else its value.
std::string shown_byte(char character) {
    // Where char is signed, a byte from 0x80 up is negative, and its shifted value would index
    // before the digit table.
    const auto byte = static_cast<unsigned char>(character);
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("`") + character + "`";
    }
    return std::string("byte 0x") + lower_hex_digits[byte >> 4] + lower_hex_digits[byte & 0x0F];
}

std::string unexpected_byte(std::string_view expected, char found, std::size_t offset) {
    // Offsets count from 0 and the message from 1, so offset 8 is reported as position 9.
    return "invalid character: expected " + std::string(expected) + ", found " + shown_byte(found) + " at " +
           std::to_string(offset + 1);
}

// `base` is where `text` starts within the whole text, for the reported position.
std::optional<std::string> hex_run_fault(std::string_view text, std::size_t base) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (hex_digit_value(text[index]) < 0) {
            return unexpected_byte("a hexadecimal digit", text[index], base + index);
        }
    }
    return std::nullopt;
}

std::optional<std::string> hyphenated_fault(std::string_view text, std::size_t base) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (is_hyphen_place(index)) {
            if (character != '-') {
                return unexpected_byte("`-`", character, base + index);
            }
        } else if (hex_digit_value(character) < 0) {
            return unexpected_byte("a hexadecimal digit", character, base + index);
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_lowercase_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (is_hyphen_place(index) ? character != '-' : !is_lower_hex_digit(character)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> uuid_text_fault(std::string_view text) {
    switch (text.size()) {
        case 32:
            return hex_run_fault(text, 0);
        case 36:
            return hyphenated_fault(text, 0);
        case 38:
            if (text.front() != '{') {
                return unexpected_byte("`{`", text.front(), 0);
            }
            if (text.back() != '}') {
                return unexpected_byte("`}`", text.back(), 37);
            }
            // With base 1 the position counts the brace: a fault at index 8 of the inner text is
            // reported as position 10.
            return hyphenated_fault(text.substr(1, 36), 1);
        case 45:
            // Compared byte by byte so that the message can point at the first difference. Letter
            // case matters: "URN:uuid:" fails at position 1.
            for (std::size_t index = 0; index < urn_prefix.size(); ++index) {
                if (text[index] != urn_prefix[index]) {
                    return unexpected_byte("the prefix `urn:uuid:`", text[index], index);
                }
            }
            return hyphenated_fault(text.substr(urn_prefix.size()), urn_prefix.size());
        default:
            return "invalid length: expected 32, 36, 38 or 45 characters, found " +
                   std::to_string(text.size());
    }
}

bool is_uuid_text(std::string_view text) {
    return !uuid_text_fault(text).has_value();
}

std::string format_uuid_version4(std::span<const std::uint8_t, 16> random_bytes) {
    std::array<std::uint8_t, 16> bytes;
    std::copy(random_bytes.begin(), random_bytes.end(), bytes.begin());
    // The high half of byte 6 is the first digit of the third group, and it becomes 4: 0xFF turns
    // into 0x4F.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so the fourth group starts with 8, 9, a or b: 0xFF turns into
    // 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string digits = hex_encode(bytes);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20, 12);
}

}  // namespace zuvo::text
