#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

// Files and folders that only this user may read: folders 0700, files 0600, descriptors never
// inherited by child programs.

// Creates the folder itself (its parent must exist); an existing path fails with EEXIST.
std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& path);

// Creates the folder and every missing folder above it, each private; existing ones stay as
// they are.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& path);

// Creates a new private folder in `parent` named `prefix` and random ASCII letters and digits,
// drawing the name again while it is taken.
std::expected<std::filesystem::path, std::error_code> create_folder_with_random_name(
    const std::filesystem::path& parent, std::string_view prefix, std::size_t random_characters);

// Creates a new file for writing; an existing file or a link at the path fails with EEXIST.
std::expected<FileDescriptor, std::error_code> create_private_file(const std::filesystem::path& path);

// Writes every byte, going on after interruptions and short writes.
std::expected<void, std::error_code> write_all(const FileDescriptor& file, std::span<const std::byte> bytes);

// One read of at most the buffer's size; 0 at the end of the file.
std::expected<std::size_t, std::error_code> read_some(const FileDescriptor& file,
                                                      std::span<std::byte> buffer);

// Removes the path with everything below it, links themselves rather than what they name;
// failures are ignored.
void remove_tree_quietly(const std::filesystem::path& path);

}  // namespace zuvo::platform
