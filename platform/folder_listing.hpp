#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::platform {

// One entry of a folder listing: its name as the bytes the system gave, and its kind as the
// listing itself reports it, so classifying an entry costs no extra attribute read.
struct FolderEntry {
    std::string name;
    PathKind kind = PathKind::Other;
};

// The entries of an open folder, "." and ".." left out, in the system's order. The folder's own
// descriptor stays as it was; the listing reads through a copy of it. Reading stops after
// `most_entries` + 1 entries, so a caller that refuses more than `most_entries` finds out without
// holding a huge folder's listing whole.
std::expected<std::vector<FolderEntry>, std::error_code> list_open_folder(
    const FileDescriptor& folder, std::size_t most_entries = std::numeric_limits<std::size_t>::max() - 1);

// What stands at `relative` below the open folder, without following a link anywhere on the way;
// a path that is not there reads as Missing.
std::expected<PathKind, std::error_code> path_kind_beneath(const FileDescriptor& folder,
                                                           const std::filesystem::path& relative);

// A nameless file in the folder that the system deletes when its last descriptor closes.
std::expected<FileDescriptor, std::error_code> create_anonymous_file(const std::filesystem::path& folder);

// Creates a new file with a unique random name (`prefix` and six characters) in the folder, as
// mkstemp does, and answers its path and descriptor.
struct UniqueFile {
    std::filesystem::path path;
    FileDescriptor file;
};
std::expected<UniqueFile, std::error_code> create_unique_file(const std::filesystem::path& folder,
                                                              const std::string& prefix);

}  // namespace zuvo::platform
