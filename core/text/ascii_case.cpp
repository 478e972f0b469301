/*
 * Compares and lowers text through one helper that changes A to Z alone, so results do not depend
 * on the locale and UTF-8 sequences stay intact.
 */
#include "core/text/ascii_case.hpp"

namespace zuvo::text {
namespace {

char lower_ascii_letter(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

}  // namespace

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right) {
    // The loop indexes both texts by the length of the left one, so unequal lengths must be
    // refused first.
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (lower_ascii_letter(left[index]) != lower_ascii_letter(right[index])) {
            return false;
        }
    }
    return true;
}

std::string lowercase_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& character : lowered) {
        character = lower_ascii_letter(character);
    }
    return lowered;
}

}  // namespace zuvo::text
