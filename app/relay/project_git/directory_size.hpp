#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace zuvo::app::relay::project_git {

using DirectoryEntryRead = std::expected<std::filesystem::directory_entry, std::error_code>;

// One step of measuring a folder: a real sub-folder adds its whole tree, anything else (links
// included, never followed) its own listed size, and an unreadable entry nothing.
std::uint64_t sum_directory_entry(std::uint64_t total, const DirectoryEntryRead& entry);

// The total of every entry below `folder`; 0 for a folder that cannot be listed.
std::uint64_t directory_tree_size(const std::filesystem::path& folder);

}  // namespace zuvo::app::relay::project_git
