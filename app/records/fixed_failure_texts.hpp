#pragma once

#include <string_view>

namespace zuvo::app::records {

// Texts some commands answer in place of the underlying error, which is dropped.
inline constexpr std::string_view file_not_saved_text = "The file could not be saved";
inline constexpr std::string_view invalid_reminder_text = "Invalid reminder";
inline constexpr std::string_view system_clock_unavailable_text = "System clock is unavailable";
inline constexpr std::string_view process_directory_not_created_text =
    "Could not create the process directory";
inline constexpr std::string_view spool_storage_unavailable_text =
    "Media preparation could not access temporary storage";

}  // namespace zuvo::app::records
