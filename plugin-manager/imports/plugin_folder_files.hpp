#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/folder_listing.hpp"

// Reading the files of a plugin folder below an open root folder. Folders are opened one component
// at a time without following a link, so nothing can lead a read outside the root.
namespace zuvo::plugin_manager {

inline constexpr std::string_view missing_file_prefix = "Missing file: ";
inline constexpr std::string_view exceeds_size_limit_suffix = " exceeds its size limit";
inline constexpr std::size_t plugin_icon_file_limit = 1'048'576;

// "Missing file: " and the path for a file that is not there, else "Could not read ", the path,
// ": " and the system's text.
std::string plugin_read_error_text(const std::filesystem::path& path, std::error_code error);

// The folder at `relative` below the root, opened without following a link; empty for the root.
std::expected<platform::FileDescriptor, std::error_code> open_plugin_folder(
    const platform::FileDescriptor& root, const std::filesystem::path& relative);

// The files of one open plugin folder, read by their names. `relative` is the folder's path below
// the chosen folder, which messages name files by.
class PluginFolderFiles {
public:
    PluginFolderFiles(const platform::FileDescriptor& folder, std::filesystem::path relative)
        : m_folder(folder), m_relative(std::move(relative)) {}

    [[nodiscard]] std::filesystem::path path_of(std::string_view name) const { return m_relative / name; }

    // The whole regular file, refused beyond `limit` bytes; links and other kinds are refused.
    std::expected<std::string, std::string> read_plugin_file(std::string_view name, std::size_t limit) const;
    // The file under the 8 MiB limit, as UTF-8 text.
    std::expected<std::string, std::string> read_plugin_text_file(std::string_view name) const;
    // The file when the folder's listing, which the caller has just made, holds that exact name;
    // nothing when it does not, or the file went away since.
    std::expected<std::optional<std::string>, std::string> read_optional_plugin_file(
        std::string_view name, std::size_t limit, const std::vector<platform::FolderEntry>& listing) const;
    // Whether anything stands at the name, a link included.
    std::expected<bool, std::string> plugin_file_exists(std::string_view name) const;
    // The folder's entries, for a caller that has not just listed it; at most `most_entries` + 1.
    std::expected<std::vector<platform::FolderEntry>, std::string> list(
        std::size_t most_entries = std::numeric_limits<std::size_t>::max() - 1) const;

private:
    const platform::FileDescriptor& m_folder;
    std::filesystem::path m_relative;
};

}  // namespace zuvo::plugin_manager
