#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-manager/imports/import_preview.hpp"

namespace zuvo::platform {
class Clock;
}

namespace zuvo::plugin_manager {

inline constexpr std::string_view choose_regular_folder_text = "Choose a regular folder, not a symbolic link";
inline constexpr std::string_view folder_scan_time_text = "Folder scan exceeded 60 seconds";
inline constexpr std::string_view folder_nesting_text =
    "Folder nesting exceeds 32 levels; choose a smaller folder";
inline constexpr std::string_view folder_entries_text =
    "Folder exceeds 20,000 entries; choose a smaller folder";
inline constexpr std::string_view folder_names_utf8_text = "Plugin folder names must be UTF-8";
inline constexpr std::chrono::seconds folder_scan_time_limit{60};
inline constexpr std::uint32_t folder_nesting_limit = 32;
inline constexpr std::size_t folder_entry_limit = 20'000;

// Walks the chosen folder and previews every plugin folder in it. The folder is only read: it is
// opened once, and every listing and read below it goes through that open folder.
std::expected<ImportPreview, std::string> scan_plugin_folder(const std::filesystem::path& chosen);
std::expected<ImportPreview, std::string> scan_plugin_folder(const std::filesystem::path& chosen,
                                                             const platform::Clock& clock);

// "." for the chosen folder itself, else its folder names joined with "/".
std::expected<std::string, std::string> import_candidate_path(const std::filesystem::path& relative);
std::expected<std::vector<std::string>, std::string> plugin_folder_segments(
    const std::filesystem::path& relative);

}  // namespace zuvo::plugin_manager
