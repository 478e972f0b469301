#pragma once

#include <string>
#include <string_view>

namespace zuvo::text {

// Whether two texts are equal when ASCII letters are compared without their case, as header
// names are; every other byte must match exactly.
bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

// The text with its ASCII capitals lowered and every other byte unchanged.
std::string lowercase_ascii(std::string_view text);

}  // namespace zuvo::text
