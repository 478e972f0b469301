#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo::text {

// The first `count` hexadecimal digits of the text (either case, kept as they are); every other
// character is skipped. Fewer digits give all of them.
std::string keep_hex_digits(std::string_view text, std::size_t count);

}  // namespace zuvo::text
