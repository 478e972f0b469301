/*
 * Turns the map of window labels to geometry into JSON and back, and keeps it in one file. Both
 * readers end in the same JSON reader, and saving reads the file first, so that windows the caller
 * does not mention keep their entries. Every failure reaches the caller as text.
 */
#include "platform/shell/window_state.hpp"

#include <fstream>
#include <iterator>

#include "core/json/json.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_files.hpp"

namespace zuvo::platform::shell {

namespace json = zuvo::json;

// The strings are the keys in the file: renaming one makes entries saved under the old key fail to
// read.
constexpr auto json_description(json::Type<SavedGeometry>) {
    return json::record(
        "SavedGeometry", json::field("width", &SavedGeometry::width),
        json::field("height", &SavedGeometry::height), json::field("x", &SavedGeometry::x),
        json::field("y", &SavedGeometry::y), json::field("prev_x", &SavedGeometry::prev_x),
        json::field("prev_y", &SavedGeometry::prev_y), json::field("maximized", &SavedGeometry::maximized),
        json::field("visible", &SavedGeometry::visible), json::field("decorated", &SavedGeometry::decorated),
        json::field("fullscreen", &SavedGeometry::fullscreen));
}

std::expected<SavedGeometries, std::string> read_window_state_text(std::string_view text) {
    return json::read_text<SavedGeometries>(text);
}

std::expected<SavedGeometries, std::string> read_window_state(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return std::unexpected("The window state could not be read");
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    return read_window_state_text(text);
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   const SavedGeometries& windows) {
    // A file that is missing or cannot be parsed counts as an empty map. With a and b on disk and
    // b and c given, the result is a from disk, b and c from the caller.
    SavedGeometries merged = read_window_state(file).value_or(SavedGeometries{});
    for (const auto& [label, window] : windows) {
        merged[label] = window;
    }
    // A failure shows in the write that follows.
    static_cast<void>(create_private_folders(file.parent_path()));
    if (auto written = write_file_atomically(file, json::write(merged)); !written) {
        return std::unexpected("Could not save the window state: " + written.error().message());
    }
    return {};
}

}  // namespace zuvo::platform::shell
