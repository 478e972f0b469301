#pragma once

#include <optional>
#include <string>

#include "platform/shell/window_behaviour.hpp"

namespace zuvo::app::context {

struct WindowSize {
    unsigned width = 0;
    unsigned height = 0;
};

// A window that the shell opens from the built-in configuration. Settings the shell leaves at
// its own defaults are not listed.
struct WindowSettings {
    std::string label;
    std::string page;
    std::string title;
    bool created_at_start = true;
    WindowSize size;
    WindowSize minimum_size;
    std::optional<WindowSize> maximum_size;
    platform::shell::WindowBehaviour behaviour;
    bool decorations = true;
    bool shadow = true;
    bool content_protected = false;
    // Off: files dropped on the window reach the page as ordinary drag-and-drop events.
    bool shell_handles_file_drops = false;
    bool private_browsing = false;
    bool browser_extensions = false;
    bool autofill = true;
    bool link_previews = true;
    bool accept_first_mouse = false;
};

}  // namespace zuvo::app::context
