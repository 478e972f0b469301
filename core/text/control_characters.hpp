#pragma once

#include <string_view>

namespace zuvo::text {

// True when the UTF-8 text holds a C0 control (below U+0020), DEL or a C1 control (U+0080 to
// U+009F): the characters that single-line names, paths and labels refuse.
bool has_control_character(std::string_view text);

}  // namespace zuvo::text
