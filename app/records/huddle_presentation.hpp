#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/records/huddle_view.hpp"

// The presentation limits that a huddle view must keep before the core keeps it and shows it:
// lengths in bytes of UTF-8, the words the text fields may hold, and the ranges of levels and
// durations. Each check stops at the first breach and reports nothing more specific.
namespace zuvo::app::records {

inline constexpr std::string_view invalid_huddle_presentation_text = "Invalid Huddle presentation";

bool huddle_video_access_validate(const VideoAccess& video);
bool huddle_audio_command_validate(const AudioCommand& command);
bool huddle_audio_settings_validate(const AudioSettings& settings);
bool huddle_discussion_validate(const Discussion& discussion);

// Accepts the view or answers "Invalid Huddle presentation".
std::expected<void, std::string> huddle_presentation_validate(const View& view);

}  // namespace zuvo::app::records
