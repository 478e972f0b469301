/*
 * Checks the sizes computed when the discussion pane opens or closes, from a table of current
 * sizes. Width moves by 360 and is then held at the minimum for the new state, while the height
 * stays as it was.
 */
#include <gtest/gtest.h>

#include "app/huddle_window/discussion_pane.hpp"

namespace zuvo::app::huddle_window::pane_sizes {
namespace {

using platform::shell::LogicalSize;

TEST(DiscussionPane, OpeningWidensBy360AndClosingNarrowsNeverBelowTheMinimum) {
    struct Case {
        LogicalSize current;
        bool with_discussion;
        LogicalSize minimum;
        LogicalSize inner;
    };
    // The first two rows are a round trip, 520 + 360 = 880 and back. The last two meet the
    // minimum: 600 - 360 = 240 is raised to 360, and 300 + 360 = 660 is raised to 720.
    for (const Case& check : {
             Case{{520, 560}, true, {720, 400}, {880, 560}},
             Case{{880, 560}, false, {360, 400}, {520, 560}},
             Case{{600, 500}, false, {360, 400}, {360, 500}},
             Case{{300, 400}, true, {720, 400}, {720, 400}},
         }) {
        const DiscussionPaneSizes sizes = discussion_pane_sizes(check.current, check.with_discussion);
        EXPECT_EQ(sizes.minimum, check.minimum) << check.current.width;
        EXPECT_EQ(sizes.inner, check.inner) << check.current.width;
    }
}

}  // namespace
}  // namespace zuvo::app::huddle_window::pane_sizes
