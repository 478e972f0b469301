#pragma once

#include <string_view>

namespace zuvo::text {

// The text without the characters of Unicode's White_Space property at either end (the space,
// tab and line breaks, and also the no-break space, U+2028, the ideographic space and their
// kin). Bytes that are not well-formed UTF-8 are never white space, so they stay.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace zuvo::text
