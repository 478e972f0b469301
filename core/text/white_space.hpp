#pragma once

#include <string>
#include <string_view>

namespace zuvo::text {

// The characters of Unicode's White_Space property (the space, tab and line breaks, and also the
// no-break space, U+2028, the ideographic space and their kin).
bool is_white_space(char32_t point);

// True when nothing but white space remains of the text (or it is empty). Bytes that are not
// UTF-8 count as characters that are not white space.
bool is_blank_text(std::string_view text);

// The text without white space at either end. Bytes that are not well-formed UTF-8 are never
// white space, so they stay.
std::string_view trim_unicode_white_space(std::string_view text);

// Splits at runs of white space, drops empty pieces and joins them with single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace zuvo::text
