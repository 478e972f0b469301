#pragma once

#include <expected>
#include <string>

#include "platform/shell/shell.hpp"

namespace zuvo::app::huddle_window {

// The huddle window's sizes beside the discussion pane, in logical pixels: the pane adds 360 to
// the width, and the window never goes below its minimum.
struct DiscussionPaneSizes {
    platform::shell::LogicalSize minimum;
    platform::shell::LogicalSize inner;
};
DiscussionPaneSizes discussion_pane_sizes(platform::shell::LogicalSize current, bool with_discussion);

// Resizes the huddle window for the pane being opened or closed: reads its scale factor and
// inner size, then sets the minimum and the inner size. The first failing step's text is returned.
std::expected<void, std::string> resize_for_discussion(platform::shell::WindowShell& shell,
                                                       bool with_discussion);

}  // namespace zuvo::app::huddle_window
