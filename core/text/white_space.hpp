#pragma once

#include <string_view>

namespace zuvo::text {

// The characters of Unicode's White_Space property.
bool is_white_space(char32_t point);

// True when nothing but white space remains of the text (or it is empty). Bytes that are not
// UTF-8 count as characters that are not white space.
bool is_blank_text(std::string_view text);

}  // namespace zuvo::text
