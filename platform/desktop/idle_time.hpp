#pragma once

#include <cstdint>

namespace zuvo::platform::desktop {

// Milliseconds since the person last used the keyboard or the pointer, from the X11 screen-saver
// extension; 0 when there is no display or the display lacks the extension.
std::uint64_t milliseconds_since_last_input();

}  // namespace zuvo::platform::desktop
