#pragma once

#include <cstdint>
#include <span>

namespace zuvo::app::startup {

// What the window-state service saved about a window, as far as restoring its place needs.
struct SavedWindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
};

// A monitor's work area in physical pixels.
struct WorkArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Inner position minus outer position: the size of the window frame's top-left corner.
struct FrameOffsets {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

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
WindowPlacement place_restored_window(const SavedWindowState& saved, FrameOffsets offsets,
                                      std::uint32_t strip_height, std::span<const WorkArea> work_areas,
                                      const WorkArea& target);

}  // namespace zuvo::app::startup
