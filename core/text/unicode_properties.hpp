#pragma once

#include <string>
#include <string_view>

namespace zuvo::text {

// Unicode character properties as ICU's tables give them; a value that is no code point (above
// U+10FFFF, or a surrogate) has none of them. White space is core/text/white_space.hpp's.
bool is_punctuation(char32_t code_point);            // general category P
bool is_letter_or_mark(char32_t code_point);         // general categories L and M
bool is_extended_pictographic(char32_t code_point);  // Extended_Pictographic (UTS #51)
// Characters a message shows as an escape rather than raw: separators other than the space,
// controls, format characters, private use and unassigned code points (categories Z, C), and the
// marks that extend the character before them (Grapheme_Extend).
bool is_shown_escaped(char32_t code_point);

// The code points of a UTF-8 text, each ill-formed sequence read as one U+FFFD.
std::u32string decode_code_points(std::string_view text);

// The full lower-case mapping of every character (one character may become several, as U+0130
// does), language-neutral. Ill-formed sequences become U+FFFD.
std::string lowercase_full(std::string_view text);

}  // namespace zuvo::text
