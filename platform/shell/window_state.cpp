#include "platform/shell/window_state.hpp"

#include <fstream>
#include <iterator>

#include "core/json/json.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_files.hpp"

namespace zuvo::platform::shell {

namespace json = zuvo::json;

constexpr auto json_description(json::Type<SavedWindow>) {
    return json::record("WindowState", json::field("width", &SavedWindow::width),
                        json::field("height", &SavedWindow::height), json::field("x", &SavedWindow::x),
                        json::field("y", &SavedWindow::y), json::field("prev_x", &SavedWindow::prev_x),
                        json::field("prev_y", &SavedWindow::prev_y),
                        json::field("maximized", &SavedWindow::maximized),
                        json::field("visible", &SavedWindow::visible).defaulted(),
                        json::field("decorated", &SavedWindow::decorated).defaulted(),
                        json::field("fullscreen", &SavedWindow::fullscreen).defaulted());
}

std::expected<SavedWindows, std::string> read_window_state(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return std::unexpected("The window state could not be read");
    }
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    return json::read_text<SavedWindows>(text);
}

std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   const SavedWindows& windows) {
    SavedWindows merged = read_window_state(file).value_or(SavedWindows{});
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
