/*
 * Works out and applies the huddle window's size when the discussion pane opens or closes. The
 * arithmetic is a pure function on logical pixels; the resizing function feeds it the shell's
 * physical size divided by the scale factor.
 */
#include "app/huddle_window/discussion_pane.hpp"

#include <algorithm>

#include "core/expected_macros.hpp"

namespace zuvo::app::huddle_window {
namespace {

constexpr double pane_width = 360;
constexpr platform::shell::LogicalSize minimum_with_discussion{720, 400};
constexpr platform::shell::LogicalSize minimum_without_discussion{360, 400};

}  // namespace

// Opening at width 300 gives 660, raised to 720; closing at 500 gives 140, raised to 360. Height
// passes through unchanged.
DiscussionPaneSizes discussion_pane_sizes(platform::shell::LogicalSize current, bool with_discussion) {
    if (with_discussion) {
        return {minimum_with_discussion,
                {std::max(current.width + pane_width, minimum_with_discussion.width), current.height}};
    }
    return {minimum_without_discussion,
            {std::max(current.width - pane_width, minimum_without_discussion.width), current.height}};
}

std::expected<void, std::string> resize_for_discussion(platform::shell::WindowShell& shell,
                                                       bool with_discussion) {
    const auto label = platform::shell::huddle_window_label;
    ZUVO_ASSIGN_OR_RETURN(const double scale, shell.window_scale_factor(label));
    ZUVO_ASSIGN_OR_RETURN(const platform::shell::PhysicalSize physical, shell.window_inner_size(label));
    // A scale of zero or less counts as 1, which avoids dividing by it.
    const double divisor = scale > 0 ? scale : 1;
    const DiscussionPaneSizes sizes =
        discussion_pane_sizes({physical.width / divisor, physical.height / divisor}, with_discussion);
    // The minimum goes first: on closing, the old minimum of 720 would otherwise stand against a
    // narrower window.
    ZUVO_RETURN_IF_ERROR(shell.set_window_minimum_inner_size(label, sizes.minimum));
    ZUVO_RETURN_IF_ERROR(shell.set_window_inner_size(label, sizes.inner));
    return {};
}

}  // namespace zuvo::app::huddle_window
