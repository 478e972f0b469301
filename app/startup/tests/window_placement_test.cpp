/*
 * Checks where a saved window is put back when the monitors may have changed.
 * place_restored_window keeps the saved position while the window's top strip is on the work
 * areas, and otherwise centres the window at the top of a target area, shrunk to fit.
 * title_strip_height supplies the strip's height for a display scale.
 */
#include "app/startup/window_placement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zuvo::app::startup {
namespace {

using platform::shell::SavedGeometry;
using platform::shell::ScreenArea;
using platform::shell::ScreenPoint;

const ScreenArea left_monitor{.left = 0, .top = 0, .width = 1920, .height = 1040};
// Begins at 1920, exactly where the left monitor ends, so a strip can cross the border without a
// gap.
const ScreenArea right_monitor{.left = 1920, .top = 0, .width = 1920, .height = 1040};
const ScreenPoint frame{.x = 8, .y = 31};

TEST(WindowPlacement, KeepsOrMovesTheWindowByItsTopStrip) {
    const std::vector<ScreenArea> both = {left_monitor, right_monitor};
    // Width 1000 on 1920 leaves (1920 - 1000) / 2 = 460, and the frame's 8 is taken off for the
    // outer position, giving 452. In the last case 1911 + 8 + 1 - 1 = 1919, the last column of the
    // left monitor, so the window stays.
    const struct {
        const char* name;
        SavedGeometry saved;
        std::vector<ScreenArea> areas;
        WindowPlacement expected;
    } cases[] = {
        {"strip spanning two monitors stays",
         {.width = 1200, .height = 800, .x = 1500, .y = 100},
         both,
         {.x = 1500, .y = 100, .width = 1200, .height = 800}},
        {"lower part off screen stays",
         {.width = 800, .height = 5000, .x = 100, .y = 900},
         both,
         {.x = 100, .y = 900, .width = 800, .height = 5000}},
        {"top-right corner off screen is centred at the top of the target",
         {.width = 1000, .height = 700, .x = 1500, .y = 100},
         {left_monitor},
         {.x = 460 - 8, .y = 0 - 31, .width = 1000, .height = 700}},
        {"too large for the target is shrunk to it",
         {.width = 4000, .height = 3000, .x = -5000, .y = 0},
         {left_monitor},
         {.x = -8, .y = -31, .width = 1920, .height = 1040}},
        {"maximized uses the position before maximizing",
         {.width = 900, .height = 600, .x = -8, .y = -8, .prev_x = 200, .prev_y = 150, .maximized = true},
         {left_monitor},
         {.x = 200, .y = 150, .width = 900, .height = 600}},
        {"no work areas at all centres on the target",
         {.width = 920, .height = 600, .x = 10, .y = 10},
         {},
         {.x = 500 - 8, .y = -31, .width = 920, .height = 600}},
        {"width one puts right on left",
         {.width = 1, .height = 1, .x = 1911, .y = 0},
         {left_monitor},
         {.x = 1911, .y = 0, .width = 1, .height = 1}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(place_restored_window(item.saved, frame, 48, item.areas, left_monitor), item.expected)
            << item.name;
    }
}

TEST(WindowPlacement, CentringSaturatesInsteadOfWrapping) {
    // Centring gives 2147483000 + (4000 - 10) / 2 = 2147484995, beyond the largest 32-bit value,
    // so the result stops at 2147483647.
    const ScreenArea far{.left = 2147483000, .top = 0, .width = 4000, .height = 100};
    const auto placement = place_restored_window({.width = 10, .height = 10}, {}, 48, {}, far);
    EXPECT_EQ(placement.x, 2147483647);
    const auto frame_far = place_restored_window({.width = 10, .height = 10, .x = 2147483647}, {.x = 5}, 48,
                                                 std::vector<ScreenArea>{far}, far);
    // The limit applies before the frame is taken off; the other way round, 2147484995 - 5 would
    // still be cut to 2147483647.
    EXPECT_EQ(frame_far.x, 2147483647 - 5);
}

TEST(WindowPlacement, TitleStripFollowsTheScale) {
    EXPECT_EQ(title_strip_height(1.0), 48U);
    EXPECT_EQ(title_strip_height(1.25), 60U);
    EXPECT_EQ(title_strip_height(1.5), 72U);
    // 48 * 1.01 is 48.48, which shows that fractions round up. The huge scale below stops at the
    // largest unsigned 32-bit value.
    EXPECT_EQ(title_strip_height(1.01), 49U);
    EXPECT_EQ(title_strip_height(0.0), 0U);
    EXPECT_EQ(title_strip_height(1e12), 4294967295U);
}

}  // namespace
}  // namespace zuvo::app::startup
