#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace zuvo::platform {

// Removes what stands at the path: a file or a link itself, a folder with everything below it.
// The walk holds each folder open and removes entries relative to it (openat, unlinkat), never
// following a link, so an entry swapped for a link while the walk runs cannot lead it outside the
// tree. A missing path is fine.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);

// Removes every entry of the folder except the named ones, in the same way. A link in the
// folder's own place fails with std::errc::too_many_symbolic_link_levels.
std::expected<void, std::error_code> remove_folder_entries_except(const std::filesystem::path& folder,
                                                                  std::span<const std::string_view> names);

}  // namespace zuvo::platform
