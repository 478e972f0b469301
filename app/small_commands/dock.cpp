/*
 * Both functions compare the caller's label with the main window first, so another window gets the
 * ownership refusal before anything about the platform is answered.
 */
#include "app/small_commands/dock.hpp"

#include "platform/shell/shell.hpp"

namespace zuvo::app::small_commands {
namespace {

constexpr std::string_view badges_belong_to_main = "Dock badges belong to the main window";

}  // namespace

std::expected<void, std::string> set_unread_indicator(std::string_view window_label) {
    if (window_label != platform::shell::main_window_label) {
        return std::unexpected(std::string(badges_belong_to_main));
    }
    // The main window is refused as well, so a caller has to handle an error whatever label it
    // passes.
    return std::unexpected(std::string("Dock badges are only available on macOS"));
}

std::expected<std::string, std::string> dock_permission_state(std::string_view window_label) {
    if (window_label != platform::shell::main_window_label) {
        return std::unexpected(std::string(badges_belong_to_main));
    }
    return std::string("unavailable");
}

}  // namespace zuvo::app::small_commands
