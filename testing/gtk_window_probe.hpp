#pragma once

#include <optional>
#include <string_view>

namespace zuvo::testing {

// What the desktop sees of a GTK top-level window, found by its title. Main thread only.
struct GtkWindowFacts {
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The minimum size the window asks the window manager for (0 when it asks none or is not realized).
    int minimum_width = 0;
    int minimum_height = 0;
    int screen_width = 0;
    int screen_height = 0;
};

std::optional<GtkWindowFacts> gtk_window_facts(std::string_view title);

// Presses the window's close button, as the person would; false when there is no such window.
bool press_gtk_close_button(std::string_view title);

}  // namespace zuvo::testing
