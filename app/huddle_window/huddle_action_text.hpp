#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/huddle_action.hpp"

namespace zuvo::app::huddle_window {

inline constexpr std::string_view invalid_huddle_link_text = "Invalid Huddle link";
inline constexpr std::string_view invalid_audio_device_text = "Invalid audio device";
inline constexpr std::string_view invalid_huddle_message_text = "Invalid Huddle message";
inline constexpr std::string_view invalid_huddle_media_report_text = "Invalid Huddle media report";
inline constexpr std::string_view native_owned_closure_text = "Window closure is native-owned";
inline constexpr std::string_view unexpected_huddle_message_text = "Unexpected Huddle message";

// Whether the huddle window's page may send this action with this text (absent or present):
// links, devices, messages and media reports carry one within their limit in bytes, every other
// action none, and "closed" is the core's own alone.
std::expected<void, std::string> check_huddle_action_text(records::Action action,
                                                          const std::optional<std::string>& text);

}  // namespace zuvo::app::huddle_window
