#pragma once

#include <string>
#include <string_view>

namespace zuvo::text {

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t character);

// True when nothing but White_Space characters remains; the text must be UTF-8.
bool is_blank(std::string_view text);

// The full Unicode lower-case mapping (characters may map to several), locale-independent. The
// text must be UTF-8.
std::string to_lower_full(std::string_view text);

// Splits at runs of White_Space, drops empty pieces and joins them with single spaces.
std::string collapse_white_space(std::string_view text);

}  // namespace zuvo::text
