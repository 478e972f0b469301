/*
 * Decides where a saved window reopens. The frame offsets are added to the saved outer position to
 * get the inner one, the four corners of its top strip are looked up in the work areas, and a
 * window that fails this is moved to the target area. The offsets are subtracted again at the end.
 * Sums are made in 64 bits, so extreme saved values saturate instead of overflowing.
 */
#include "app/startup/window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuvo::app::startup {

namespace {

using platform::shell::ScreenArea;

constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

std::int32_t clamp_to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, int32_min, int32_max));
}

bool contains(const ScreenArea& area, std::int64_t x, std::int64_t y) {
    // The right and bottom edges are exclusive: an area at 0 with width 1920 holds x from 0 to
    // 1919.
    return area.left <= x && x < std::int64_t{area.left} + area.width && area.top <= y &&
           y < std::int64_t{area.top} + area.height;
}

bool on_some_work_area(std::span<const ScreenArea> work_areas, std::int64_t x, std::int64_t y) {
    return std::any_of(work_areas.begin(), work_areas.end(),
                       [&](const ScreenArea& area) { return contains(area, x, y); });
}

// A zero length gives 0, so the far corner falls on the near one and not a pixel before it.
std::int64_t last_offset(std::uint32_t length) {
    return length == 0 ? 0 : std::int64_t{length} - 1;
}

}  // namespace

std::int32_t saturating_add(std::int32_t left, std::int32_t right) {
    return clamp_to_int32(std::int64_t{left} + right);
}

std::int32_t saturating_subtract(std::int32_t left, std::int32_t right) {
    return clamp_to_int32(std::int64_t{left} - right);
}

std::uint32_t title_strip_height(double scale_factor) {
    const double height = std::ceil(48.0 * scale_factor);
    // The negated comparison also catches NaN, which compares false with everything.
    if (!(height > 0.0)) {
        return 0;
    }
    // Converting a double beyond the target's range is undefined, so large heights are capped
    // first.
    if (height >= 4294967295.0) {
        return 4294967295U;
    }
    return static_cast<std::uint32_t>(height);
}

WindowPlacement place_restored_window(const platform::shell::SavedGeometry& saved,
                                      platform::shell::ScreenPoint offsets, std::uint32_t strip_height,
                                      std::span<const platform::shell::ScreenArea> work_areas,
                                      const platform::shell::ScreenArea& target) {
    const std::int32_t saved_x = saved.maximized ? saved.prev_x : saved.x;
    const std::int32_t saved_y = saved.maximized ? saved.prev_y : saved.y;
    std::int32_t left = saturating_add(saved_x, offsets.x);
    std::int32_t top = saturating_add(saved_y, offsets.y);
    const std::int64_t right = std::int64_t{left} + last_offset(saved.width);
    const std::int64_t bottom = std::int64_t{top} + last_offset(strip_height);

    std::uint32_t width = saved.width;
    std::uint32_t height = saved.height;
    // Corners may lie in different areas, so a strip that spans two adjoining screens still
    // counts.
    const bool strip_on_screen = !work_areas.empty() && on_some_work_area(work_areas, left, top) &&
                                 on_some_work_area(work_areas, right, top) &&
                                 on_some_work_area(work_areas, left, bottom) &&
                                 on_some_work_area(work_areas, right, bottom);
    if (!strip_on_screen) {
        width = std::min(saved.width, target.width);
        height = std::min(saved.height, target.height);
        // The width is at most the target's by now, so the result is never left of the target:
        // 1200 in 1920 from 0 gives 360.
        const std::int64_t centred = std::int64_t{target.left} + (std::int64_t{target.width} - width) / 2;
        left =
            centred > int32_max ? static_cast<std::int32_t>(int32_max) : static_cast<std::int32_t>(centred);
        top = target.top;
    }
    return WindowPlacement{
        .x = saturating_subtract(left, offsets.x),
        .y = saturating_subtract(top, offsets.y),
        .width = width,
        .height = height,
    };
}

}  // namespace zuvo::app::startup
