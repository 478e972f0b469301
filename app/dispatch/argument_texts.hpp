#pragma once

#include <string>
#include <string_view>

namespace zuvo::app::dispatch {

// Refusals of a call before any of its work runs. The argument refusals come framed from the JSON
// layer's command arguments.
std::string state_not_managed_text(std::string_view key, std::string_view command);
inline constexpr std::string_view not_a_webview_window_text = "current webview is not a WebviewWindow";

std::string command_not_found_text(std::string_view command);
std::string command_not_allowed_text(std::string_view command);

}  // namespace zuvo::app::dispatch
