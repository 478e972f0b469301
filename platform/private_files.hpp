#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

// The modes of what only the person may read: their data, locks, spools and agent state. They
// are set exactly, whatever the process's umask.
inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Creates the folder and every missing folder above it with the private mode; folders that
// already exist keep theirs. Something other than a folder on the way fails with
// std::errc::not_a_directory.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Creates exactly this folder with the private mode; its parent must exist, and an existing
// entry at the path fails with std::errc::file_exists.
std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& folder);

// The whole of a small file, or nothing when it does not exist; a file longer than
// `maximum_bytes` fails with std::errc::file_too_large, a folder with std::errc::is_a_directory.
std::expected<std::optional<std::string>, std::error_code> read_small_file_if_present(
    const std::filesystem::path& path, std::size_t maximum_bytes);

// Appends the bytes at the file's end, creating it with the private mode when it is missing. A
// link at the path is not followed.
std::expected<void, std::error_code> append_to_private_file(const std::filesystem::path& path,
                                                            std::string_view bytes);

// Descriptors of these files are never inherited by child programs.

// Creates a new private folder in `parent` named `prefix` and random ASCII letters and digits,
// drawing the name again while it is taken.
std::expected<std::filesystem::path, std::error_code> create_folder_with_random_name(
    const std::filesystem::path& parent, std::string_view prefix, std::size_t random_characters);

// Creates a new file for writing; an existing file or a link at the path fails with EEXIST.
std::expected<FileDescriptor, std::error_code> create_private_file(const std::filesystem::path& path);

struct CreatedFile {
    std::filesystem::path path;
    FileDescriptor file;
};

// Creates a new file for writing in `folder` named `prefix` and random ASCII letters and digits,
// drawing the name again while it is taken; a link is never followed.
std::expected<CreatedFile, std::error_code> create_private_file_with_random_name(
    const std::filesystem::path& folder, std::string_view prefix, std::size_t random_characters);

// The folder named inside the open folder, created with the private mode when it is missing, and
// opened without following a link; something else of that name fails with ENOTDIR.
std::expected<FileDescriptor, std::error_code> open_or_create_private_folder_at(const FileDescriptor& folder,
                                                                                const std::string& name);

// Creates a new file for writing inside the open folder; an existing entry of that name fails with
// EEXIST. Walking a tree through folder descriptors keeps paths beyond PATH_MAX in reach.
std::expected<FileDescriptor, std::error_code> create_private_file_at(const FileDescriptor& folder,
                                                                      const std::string& name);

// Writes every byte, going on after interruptions and short writes.
std::expected<void, std::error_code> write_all(const FileDescriptor& file, std::span<const std::byte> bytes);

// One read of at most the buffer's size; 0 at the end of the file.
std::expected<std::size_t, std::error_code> read_some(const FileDescriptor& file,
                                                      std::span<std::byte> buffer);

// Removes the path with everything below it, links themselves rather than what they name;
// failures are ignored.
void remove_tree_quietly(const std::filesystem::path& path);

}  // namespace zuvo::platform
