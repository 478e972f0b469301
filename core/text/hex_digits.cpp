/*
 * Filters hexadecimal digits out of a text, stopping once enough are kept: "a-1:F" with a count of
 * 2 gives "a1", and a count of 0 gives nothing.
 */
#include "core/text/hex_digits.hpp"

namespace zuvo::text {

std::string keep_hex_digits(std::string_view text, std::size_t count) {
    std::string kept;
    for (const char character : text) {
        if (kept.size() == count) {
            break;
        }
        const bool is_hex = (character >= '0' && character <= '9') ||
                            (character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F');
        if (is_hex) {
            kept.push_back(character);
        }
    }
    return kept;
}

}  // namespace zuvo::text
