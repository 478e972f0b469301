/*
 * Puts a window back at its saved place in one pass of reads followed by two writes. The saved
 * record, the monitors, the window's current frame and the scale are gathered first, and a read
 * that fails ends the pass with its text before the window is touched. That text is only logged,
 * so the result handed back comes solely from restoring the maximized and full-screen state, which
 * follows in either case.
 */
#include "app/startup/main_window_geometry.hpp"

#include <iostream>

namespace zuvo::app::startup {

namespace {

namespace shell = platform::shell;

// The saved record of the window, when the file can be read and holds a usable one.
std::optional<shell::SavedGeometry> saved_record(const std::filesystem::path& file,
                                                 const std::string& label) {
    // An unreadable state file and a label without a record look the same to the caller: both
    // leave the window where it is, with nothing logged.
    const auto states = shell::read_window_state(file);
    if (!states) {
        return std::nullopt;
    }
    const auto found = states->find(label);
    // A zero in either dimension makes the record unusable, so a saved 0 by 600 is treated as no
    // record.
    if (found == states->end() || found->second.width == 0 || found->second.height == 0) {
        return std::nullopt;
    }
    return found->second;
}

// Steps 1 to 8: nothing when the place was applied or there was nothing to apply, else the
// failure to report.
std::optional<std::string> apply_saved_place(
    RestorableWindow& window, const std::optional<std::filesystem::path>& configuration_folder) {
    if (!configuration_folder) {
        return "the application configuration folder is unknown";
    }
    const auto saved = saved_record(*configuration_folder / shell::window_state_file_name, window.label());
    if (!saved) {
        return std::nullopt;
    }
    const auto work_areas = window.monitor_work_areas();
    if (!work_areas) {
        return work_areas.error();
    }
    const auto current = window.current_monitor_work_area();
    if (!current) {
        return current.error();
    }
    if (!*current && work_areas->empty()) {
        return std::nullopt;
    }
    const shell::ScreenArea target = current->value_or(work_areas->front());

    const auto outer = window.outer_position();
    if (!outer) {
        return outer.error();
    }
    const auto inner = window.inner_position();
    if (!inner) {
        return inner.error();
    }
    const auto scale = window.scale_factor();
    if (!scale) {
        return scale.error();
    }
    // The offsets are the frame's thickness left of and above the content. An outer corner at
    // (100, 100) and an inner one at (108, 131) give (8, 31).
    const shell::ScreenPoint offsets{.x = saturating_subtract(inner->x, outer->x),
                                     .y = saturating_subtract(inner->y, outer->y)};
    const auto placement =
        place_restored_window(*saved, offsets, title_strip_height(*scale), *work_areas, target);
    // The size goes first, and a failure here leaves the position unasked for. If the move fails
    // instead, the new size stays.
    if (auto sized = window.set_inner_size(placement.width, placement.height); !sized) {
        return sized.error();
    }
    if (auto moved = window.set_outer_position({.x = placement.x, .y = placement.y}); !moved) {
        return moved.error();
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> restore_main_window_geometry(
    RestorableWindow& window, const std::optional<std::filesystem::path>& configuration_folder) {
    if (const auto failure = apply_saved_place(window, configuration_folder)) {
        std::cerr << "Could not restore Zuvo window geometry: " << *failure << "\n";
    }
    return window.restore_maximized_and_full_screen();
}

}  // namespace zuvo::app::startup
