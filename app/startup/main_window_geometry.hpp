#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/window_placement.hpp"
#include "platform/shell/window_state.hpp"

namespace zuvo::app::startup {

// What restoring the main window's place asks of the window shell. Every request gives the
// shell's description of a failure.
class RestorableWindow {
public:
    virtual ~RestorableWindow() = default;
    [[nodiscard]] virtual std::string label() const = 0;
    virtual std::expected<std::vector<platform::shell::ScreenArea>, std::string> monitor_work_areas() = 0;
    // The work area of the monitor the window is on now; nothing when it is on none.
    virtual std::expected<std::optional<platform::shell::ScreenArea>, std::string>
    current_monitor_work_area() = 0;
    virtual std::expected<platform::shell::ScreenPoint, std::string> outer_position() = 0;
    virtual std::expected<platform::shell::ScreenPoint, std::string> inner_position() = 0;
    virtual std::expected<double, std::string> scale_factor() = 0;
    virtual std::expected<void, std::string> set_inner_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::expected<void, std::string> set_outer_position(platform::shell::ScreenPoint position) = 0;
    // Asks the window-state service to restore only the maximized and full-screen state.
    virtual std::expected<void, std::string> restore_maximized_and_full_screen() = 0;
};

// Puts the window where the window-state file says it was, when its top strip would be on
// screen, else at the top of its monitor; failures on the way go to standard error. Returns the
// result of restoring the maximized and full-screen state, which is always asked for.
std::expected<void, std::string> restore_main_window_geometry(
    RestorableWindow& window, const std::optional<std::filesystem::path>& configuration_folder);

}  // namespace zuvo::app::startup
