#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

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

// The X window of the top-level window of that title, once every request for it has reached the
// X server, so that another client sees what it set; none when there is no such realized window.
// Main thread only.
std::optional<unsigned long> gtk_window_x_id(std::string_view title);

// Presses the window's close button, as the person would; false when there is no such window.
bool press_gtk_close_button(std::string_view title);

// A child web view laid over the main web view of a GTK window, as it was placed: shown or not,
// and the position and size it was given to draw in, logical pixels from the overlay's corner.
struct ChildViewFacts {
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The views over the main web view of the top-level window of that title, oldest first; none
// when there is no such window. Main thread only.
std::vector<ChildViewFacts> child_view_facts(std::string_view title);

// Writes what the screen shows of the window of that title as a PNG file; false when there is no
// such window or the picture cannot be taken. Main thread only.
bool save_gtk_window_screenshot(std::string_view title, const std::filesystem::path& png);

// How many top-level windows are open now. Main thread only.
int toplevel_window_count();

}  // namespace zuvo::testing
