/*
 * Checks a bare MIME type by splitting it at the first slash and holding both halves to the same
 * character set.
 */
#include "core/media/mime_type.hpp"

#include <algorithm>

namespace zuvo::media {
namespace {

bool is_mime_name_character(char character) {
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
        (character >= '0' && character <= '9')) {
        return true;
    }
    return std::string_view("!#$&^_.+-").find(character) != std::string_view::npos;
}

bool is_mime_name(std::string_view name) {
    // all_of is true for an empty range, so the emptiness test is what refuses "image/" and
    // "/png".
    return !name.empty() && std::ranges::all_of(name, is_mime_name_character);
}

}  // namespace

bool is_valid_mime_type(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    // A second slash stays in the subtype and is outside the set.
    return is_mime_name(text.substr(0, slash)) && is_mime_name(text.substr(slash + 1));
}

}  // namespace zuvo::media
