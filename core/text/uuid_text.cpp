#include "core/text/uuid_text.hpp"

#include <algorithm>

#include "core/text/hex.hpp"

namespace zuvo::text {
namespace {

enum class DigitCase { Lower, Either };

bool is_hyphenated_uuid(std::string_view text, DigitCase digits) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        const bool digit = digits == DigitCase::Lower
                               ? lower_hex_digits.find(character) != std::string_view::npos
                               : hex_digit_value(character) >= 0;
        if (hyphen_place ? character != '-' : !digit) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_lowercase_uuid(std::string_view text) {
    return is_hyphenated_uuid(text, DigitCase::Lower);
}

bool is_uuid_text(std::string_view text) {
    constexpr std::string_view urn_prefix = "urn:uuid:";
    switch (text.size()) {
        case 32:
            return std::ranges::all_of(text, [](char character) { return hex_digit_value(character) >= 0; });
        case 36:
            return is_hyphenated_uuid(text, DigitCase::Either);
        case 38:
            return text.front() == '{' && text.back() == '}' &&
                   is_hyphenated_uuid(text.substr(1, 36), DigitCase::Either);
        case 45:
            return text.starts_with(urn_prefix) &&
                   is_hyphenated_uuid(text.substr(urn_prefix.size()), DigitCase::Either);
        default:
            return false;
    }
}

}  // namespace zuvo::text
