/*
 * Asks the X server for the idle time over a connection opened and closed within each call.
 */
#include "platform/desktop/idle_time.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace zuvo::platform::desktop {

std::uint64_t milliseconds_since_last_input() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    std::uint64_t idle = 0;
    int event_base = 0;
    int error_base = 0;
    if (XScreenSaverQueryExtension(display, &event_base, &error_base) != 0) {
        // A failed allocation or query leaves `idle` at 0, the same answer as for a missing
        // display.
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0) {
                idle = info->idle;
            }
            XFree(info);
        }
    }
    XCloseDisplay(display);
    return idle;
}

}  // namespace zuvo::platform::desktop
