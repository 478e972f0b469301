#pragma once

#include <optional>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace zuvo::platform::shell::headless {

// The top-level `callback` of a message from the opening bytes of its line, for a line too long
// to be read whole: nothing unless a `callback` key of the outermost object with an unsigned
// integer value lies wholly within them. Strings are followed with their escapes, so a key or
// text inside a value is never taken for it.
std::optional<CallbackId> callback_in_line_opening(std::string_view opening);

}  // namespace zuvo::platform::shell::headless
