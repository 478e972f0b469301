#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/folder_listing.hpp"

// Reading the files of a plugin folder below an open root folder. Every path is relative to the
// root and is walked without following a link, so nothing can lead a read outside the root.
namespace zuvo::plugin_manager {

inline constexpr std::string_view missing_file_prefix = "Missing file: ";
inline constexpr std::string_view exceeds_size_limit_suffix = " exceeds its size limit";
inline constexpr std::string_view missing_asset_filename_text = "Missing asset filename";
inline constexpr std::size_t plugin_icon_file_limit = 1'048'576;

// "Missing file: " and the path for a file that is not there, else "Could not read ", the path,
// ": " and the system's text.
std::string plugin_read_error_text(const std::filesystem::path& path, std::error_code error);

// The whole regular file, refused beyond `limit` bytes; links and other kinds are refused.
std::expected<std::string, std::string> read_plugin_file(const platform::FileDescriptor& root,
                                                         const std::filesystem::path& path,
                                                         std::size_t limit);

// The file under the 8 MiB limit, as UTF-8 text.
std::expected<std::string, std::string> read_plugin_text_file(const platform::FileDescriptor& root,
                                                              const std::filesystem::path& path);

// The entries of the folder at `folder` below the root (the root itself when it is empty).
std::expected<std::vector<platform::FolderEntry>, std::string> list_plugin_folder(
    const platform::FileDescriptor& root, const std::filesystem::path& folder);

// The file when the listing of its folder, which the caller has just made, holds that exact name;
// nothing when it does not, or the file went away since.
std::expected<std::optional<std::string>, std::string> read_listed_optional_plugin_file(
    const platform::FileDescriptor& root, const std::filesystem::path& path, std::size_t limit,
    const std::vector<platform::FolderEntry>& listing);

// Whether anything stands at the path, a link included.
std::expected<bool, std::string> plugin_file_exists(const platform::FileDescriptor& root,
                                                    const std::filesystem::path& path);

}  // namespace zuvo::plugin_manager
