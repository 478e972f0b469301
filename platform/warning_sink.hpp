#pragma once

#include <string_view>

namespace zuvo::platform {

// The one sink of warnings that do not stop an operation: a single line on standard error, the
// fixed text followed by the cause ("Could not flush a saved file's folder: " + cause).
void warn(std::string_view fixed_text, std::string_view cause);

}  // namespace zuvo::platform
