#pragma once

#include <cstdint>
#include <span>

#include "platform/shell/window_state.hpp"

namespace zuvo::app::startup {

// The outer position and inner size to give the window.
struct WindowPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The height of the top strip (48 logical pixels) that must lie on screen for a window to keep
// its saved place.
std::uint32_t title_strip_height(double scale_factor);

std::int32_t saturating_add(std::int32_t left, std::int32_t right);
std::int32_t saturating_subtract(std::int32_t left, std::int32_t right);

// Keeps the saved place when the window's top strip lies wholly in work areas; otherwise centres
// the window horizontally at the top of the target work area, shrunk to fit it.
// `frame_offsets` is the inner position minus the outer position: the size of the window frame's
// top-left corner.
WindowPlacement place_restored_window(const platform::shell::SavedGeometry& saved,
                                      platform::shell::ScreenPoint frame_offsets, std::uint32_t strip_height,
                                      std::span<const platform::shell::ScreenArea> work_areas,
                                      const platform::shell::ScreenArea& target);

}  // namespace zuvo::app::startup
