#pragma once

#include <optional>
#include <string>

namespace zuvo::platform::desktop {

// The person's time format in strftime's notation (such as "%H:%M:%S" or "%I:%M:%S %p"), from
// the time locale of the environment; nothing when that locale cannot be loaded.
std::optional<std::string> time_format();

}  // namespace zuvo::platform::desktop
