/*
 * Keeps the archive's fixed messages in one place as compile-time views of string literals. The
 * views stay valid for the whole run, and a function whose error is a `std::string` makes its own
 * copy. The general storage failure text is kept apart, beside the function that returns it.
 */
#pragma once

#include <string_view>

// The event archive's own texts, as the interface shows them.
namespace zuvo::app::archive {

inline constexpr std::string_view archive_location_unavailable_text = "Archive location unavailable";
inline constexpr std::string_view archive_directory_unavailable_text = "Archive directory unavailable";
inline constexpr std::string_view archive_newer_version_text = "Archive was created by a newer app";
// The bounds are written out in the text, so a change of the accepted range must change it too.
inline constexpr std::string_view observer_retention_range_text = "Observer retention must be 1 to 90 days";
inline constexpr std::string_view archive_settings_changed_text =
    "Archive settings changed; reload and retry";
inline constexpr std::string_view unsupported_archive_kind_text = "Unsupported archive kind";
inline constexpr std::string_view invalid_archive_page_text = "Invalid archive page";
inline constexpr std::string_view archive_revision_changed_text = "Archive revision changed";
inline constexpr std::string_view archive_usage_mismatch_text = "Archive usage mismatch";
inline constexpr std::string_view archive_viewer_changed_text = "Archive viewer changed";
inline constexpr std::string_view archive_task_failed_text = "Archive task failed";
inline constexpr std::string_view archive_unavailable_text = "Archive unavailable";

}  // namespace zuvo::app::archive
