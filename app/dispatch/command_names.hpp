#pragma once

#include <string_view>

namespace zuvo::app::dispatch {

// The names of the embedded browser's own table; every name that starts with this prefix goes
// there.
inline constexpr std::string_view browser_command_prefix = "browser_";

}  // namespace zuvo::app::dispatch
