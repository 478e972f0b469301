#pragma once

#include <optional>
#include <string>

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
    bool centred = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool maximized = false;
    bool full_screen = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool transparent = false;
    bool content_protected = false;
    // Off: files dropped on the window reach the page as ordinary drag-and-drop events.
    bool shell_handles_file_drops = false;
    bool zoom_hotkeys = false;
    bool private_browsing = false;
    bool browser_extensions = false;
    bool page_scripts = true;
    bool autofill = true;
    bool link_previews = true;
    bool accept_first_mouse = false;
};

}  // namespace zuvo::app::context
