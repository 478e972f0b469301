/*
 * Reads a number from the left, one digit at a time, after dropping one leading "+"; the first
 * character that is not a digit ends it with nullopt.
 */
#include "core/text/decimal_text.hpp"

namespace zuvo::text {

std::optional<std::uint64_t> parse_plain_decimal(std::string_view text, std::uint64_t maximum) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Refuses a lone "+" too.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(character - '0');
        if (value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace zuvo::text
