#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

enum class PathKind { Missing, File, Folder, Link, Other };

// What stands at the path itself, a link being reported as a link and never followed.
std::expected<PathKind, std::error_code> path_kind_no_follow(const std::filesystem::path& path);

// The folders in `parent` whose names start with `prefix`, links and files left out; none when
// it cannot be listed.
std::vector<std::filesystem::path> folders_named_with_prefix(const std::filesystem::path& parent,
                                                             std::string_view prefix);

// Whether the path itself is a symbolic link; a missing path is not one.
std::expected<bool, std::error_code> is_link(const std::filesystem::path& path);

enum class OpenPurpose { ReadFile, ReadFolder };

// Opens the path for reading without following a link at its last component: a link there
// fails with ELOOP (std::errc::too_many_symbolic_link_levels). Folders above it are resolved
// as usual.
std::expected<FileDescriptor, std::error_code> open_no_follow(const std::filesystem::path& path,
                                                              OpenPurpose purpose);

// Opens the path for reading, links followed, without waiting: a FIFO or a device opens at once
// instead of holding the open until a writer comes, and never becomes the controlling terminal.
// Reads of regular files are unaffected; callers that want only those check file_facts.
std::expected<FileDescriptor, std::error_code> open_for_reading_without_waiting(
    const std::filesystem::path& path);

// Opens `relative` inside the open folder, walking it one component at a time without
// following any link, so nothing below the folder can lead out of it. A link anywhere on the
// way fails with ELOOP; an absolute path or a ".." component fails with EINVAL.
std::expected<FileDescriptor, std::error_code> open_beneath(const FileDescriptor& folder,
                                                            const std::filesystem::path& relative,
                                                            OpenPurpose purpose);

struct FileFacts {
    PathKind kind = PathKind::Other;
    std::uintmax_t size = 0;
    // Which file it is: the same device and inode are the same file, whatever path led there.
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    // The permission bits (and set-id and sticky bits) of its mode.
    mode_t permissions = 0;
};

// The facts of an open file.
std::expected<FileFacts, std::error_code> file_facts(const FileDescriptor& file);

// The facts of what stands at the path itself, a link reported as a link and never followed.
std::expected<FileFacts, std::error_code> path_facts_no_follow(const std::filesystem::path& path);

// The kind and size of the entry named inside the open folder, a link reported as a link.
std::expected<FileFacts, std::error_code> entry_facts_at(const FileDescriptor& folder,
                                                         const std::string& name);

// Moves the reading position of the open file back to its start.
std::expected<void, std::error_code> seek_to_start(const FileDescriptor& file);

// Reads the open file from its current position to its end, failing with EFBIG once more than
// `maximum_bytes` would be read.
std::expected<std::string, std::error_code> read_to_end(const FileDescriptor& file,
                                                        std::size_t maximum_bytes);

// Reads the open file from its current position into `buffer` until it is full or the file
// ends; the number of bytes read.
std::expected<std::size_t, std::error_code> read_into(const FileDescriptor& file, std::span<char> buffer);

}  // namespace zuvo::platform
