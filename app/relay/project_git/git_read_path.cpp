/*
 * Judges a repository path by its text alone, without touching the disk: whole-text checks first,
 * then a walk over the segments.
 */
#include "app/relay/project_git/git_read_path.hpp"

#include <algorithm>
#include <cstddef>

#include "core/text/utf8.hpp"

namespace zuvo::app::relay::project_git {

namespace {

constexpr std::size_t utf16_unit_limit = 4096;

bool is_control(char c) {
    // Where `char` is signed, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool is_git_read_path(std::string_view text) {
    if (text::utf16_length(text) > utf16_unit_limit || std::ranges::any_of(text, is_control)) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment =
            text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
        // The empty case also refuses an empty text, "/a", "a/" and "a//b".
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

}  // namespace zuvo::app::relay::project_git
