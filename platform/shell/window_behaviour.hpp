#pragma once

namespace zuvo::platform::shell {

// How a top-level window behaves and what it allows, as the built-in configuration states it and
// the shell applies it to the main window.
struct WindowBehaviour {
    // Placed by the system unless centred.
    bool centred = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool maximized = false;
    bool full_screen = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool page_scripts = true;
    bool transparent = false;
    bool zoom_hotkeys = false;
};

}  // namespace zuvo::platform::shell
