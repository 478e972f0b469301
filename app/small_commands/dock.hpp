#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::app::small_commands {

// The dock badge and its permission exist only on another desktop; here they refuse or report
// the permission as unavailable, and only the main window may ask.
std::expected<void, std::string> set_unread_indicator(std::string_view window_label);
std::expected<std::string, std::string> dock_permission_state(std::string_view window_label);

}  // namespace zuvo::app::small_commands
