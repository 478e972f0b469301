/*
 * Recognises blank texts, lower-cases texts and collapses the white space in them. The blank test
 * and the collapsing walk the bytes with one decoder that moves the caller's position forward,
 * while lower-casing goes through an ICU string and back. The decoder does not check the encoding,
 * so callers must pass valid UTF-8.
 */
#include "core/text/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zuvo::text {
namespace {

// Decodes one UTF-8 character at `position`; the callers hand in valid UTF-8.
char32_t next_character(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    // The lead byte gives the length: 0xE3 lies below 0xF0, so E3 80 80 has three bytes, and 3, 0,
    // 0 joined six bits at a time make U+3000.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1   ? lead
                     : length == 2 ? (lead & 0x1F)
                     : length == 3 ? (lead & 0x0F)
                                   : (lead & 0x07);
    // The second condition stops the read at the end of the text if a sequence is cut off there.
    for (std::size_t index = 1; index < length && position + index < text.size(); ++index) {
        value = (value << 6) | (static_cast<unsigned char>(text[position + index]) & 0x3F);
    }
    position += length;
    return value;
}

}  // namespace

bool is_unicode_white_space(char32_t character) {
    return (character >= 0x09 && character <= 0x0D) || character == 0x20 || character == 0x85 ||
           character == 0xA0 || character == 0x1680 || (character >= 0x2000 && character <= 0x200A) ||
           character == 0x2028 || character == 0x2029 || character == 0x202F || character == 0x205F ||
           character == 0x3000;
}

bool is_blank(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        if (!is_unicode_white_space(next_character(text, position))) {
            return false;
        }
    }
    return true;
}

std::string to_lower_full(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would not become "i".
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

std::string collapse_white_space(std::string_view text) {
    std::string collapsed;
    std::size_t position = 0;
    bool pending_space = false;
    while (position < text.size()) {
        const auto start = position;
        if (is_unicode_white_space(next_character(text, position))) {
            // A space is only noted here and written before the next word. Leading white space is
            // dropped because nothing has been written yet, and trailing white space because no
            // word follows.
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) {
            collapsed += ' ';
            pending_space = false;
        }
        collapsed.append(text.substr(start, position - start));
    }
    return collapsed;
}

}  // namespace zuvo::text
