#pragma once

#include <string>
#include <string_view>

namespace zuvo::app::dispatch {

// The refusals of a command whose arguments cannot be obtained, before any of its work runs.
std::string invalid_arguments_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view key, std::string_view command);
inline constexpr std::string_view not_a_webview_window_text = "current webview is not a WebviewWindow";

std::string command_not_found_text(std::string_view command);
std::string command_not_allowed_text(std::string_view command);

}  // namespace zuvo::app::dispatch
