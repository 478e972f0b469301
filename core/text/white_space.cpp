/*
 * Tests, trims and collapses Unicode white space in UTF-8 text. The work goes code point by code
 * point, since many of these characters take two or three bytes, and one predicate decides for all
 * the functions what counts as white.
 */
#include "core/text/white_space.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"

namespace zuvo::text {

bool is_white_space(char32_t point) {
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 ||
           point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 ||
           point == 0x202F || point == 0x205F || point == 0x3000;
}

bool is_blank_text(std::string_view text) {
    return std::ranges::all_of(decode_utf8_lossy(text), is_white_space);
}

// The result points into the caller's text and must not outlive it.
std::string_view trim_unicode_white_space(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // An ill-formed sequence reads as U+FFFD, which is no white space, so it stops the trimming.
    while (begin < end) {
        const CodePoint point = next_code_point(begin, end);
        if (!is_white_space(point.value)) {
            break;
        }
        begin += point.length;
    }
    // In an all-white text the first loop has already moved begin to end, so this one does not run
    // and the view is empty.
    while (end > begin) {
        const CodePoint point = previous_code_point(begin, end);
        if (!is_white_space(point.value)) {
            break;
        }
        end -= point.length;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::string collapse_white_space(std::string_view text) {
    std::string collapsed;
    bool pending_space = false;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const CodePoint point = next_code_point(at, end);
        if (is_white_space(point.value)) {
            // A run at the start sets nothing, and one at the end is never written out: " a  b "
            // gives "a b".
            pending_space = !collapsed.empty();
        } else {
            if (pending_space) {
                collapsed.push_back(' ');
                pending_space = false;
            }
            // Copies the source bytes, so an ill-formed byte stays as it was instead of turning
            // into U+FFFD.
            collapsed.append(at, point.length);
        }
        at += point.length;
    }
    return collapsed;
}

}  // namespace zuvo::text
