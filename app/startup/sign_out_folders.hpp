#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::app::startup {

// Empties `folder` except for the entries whose names are listed. Links and files are removed
// themselves, never followed; a missing folder is fine, a link in its place is an error.
std::expected<void, std::string> clear_folder_except(const std::filesystem::path& folder,
                                                     std::span<const std::string_view> names);

// Removes a real folder with everything in it; a missing one is fine, a link in its place is an
// error. Links inside are removed themselves, never followed.
std::expected<void, std::string> remove_folder_if_present(const std::filesystem::path& folder);

}  // namespace zuvo::app::startup
