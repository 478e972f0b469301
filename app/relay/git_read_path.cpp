/*
 * Accepts a text as a slash-separated relative path. Length and control bytes are checked over the
 * whole text first, then the segments one by one until one fails or the last has passed.
 */
#include "app/relay/git_read_path.hpp"

#include <algorithm>
#include <cstddef>

namespace zuvo::app::relay {

namespace {

constexpr std::size_t utf16_unit_limit = 4096;

// A four-byte UTF-8 sequence is a character outside the basic plane: two UTF-16 units.
std::size_t count_utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes add nothing, as their lead byte was already counted: "a", "é" and an
        // emoji are 7 bytes but 1 + 1 + 2 = 4 units.
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool is_git_read_path(std::string_view text) {
    if (count_utf16_units(text) > utf16_unit_limit || std::ranges::any_of(text, is_control)) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment =
            text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
        // An empty segment covers the empty text, "/a", "a/" and "a//b" alike.
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

}  // namespace zuvo::app::relay
