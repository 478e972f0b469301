#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zuvo::platform::shell {

// The window-state file's name in the application configuration folder.
inline constexpr std::string_view window_state_file_name = ".window-state.json";

// What the window-state file keeps of one window, in physical pixels: its size, its position,
// the second position kept beside it, and its four states.
struct SavedGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const SavedGeometry&, const SavedGeometry&) = default;
};

// Window labels to their geometry; a label given twice in the file keeps the later entry.
using SavedGeometries = std::map<std::string, SavedGeometry>;

// Geometry in physical pixels, as the window-state file holds it: a monitor's work area, say.
struct ScreenArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A position in physical pixels, or the distance between two.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Reads the file's text. Each entry needs all ten keys and skips others; failures are the JSON
// reader's, with the position.
std::expected<SavedGeometries, std::string> read_window_state_text(std::string_view text);

// Reads the file; a file that cannot be opened fails too.
std::expected<SavedGeometries, std::string> read_window_state(const std::filesystem::path& file);

// Writes `windows` over the entries of the same labels, keeping the others, as one whole file.
std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   const SavedGeometries& windows);

}  // namespace zuvo::platform::shell
