#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

// How the temporary file beside the target is named; it always lies in the target's folder so
// the final rename stays within one file system.
struct TemporaryName {
    // The target's file name followed by the suffix ("seen" + ".staged"). An existing file of
    // that name is replaced.
    static TemporaryName after_target(std::string suffix) { return {std::move(suffix), {}, 0}; }
    // A fresh name: prefix, random letters and digits, suffix (".tmp" + "x7Kq2B" + ".tmp").
    static TemporaryName random(std::string prefix, std::size_t random_characters, std::string suffix) {
        return {std::move(suffix), std::move(prefix), random_characters};
    }
    // The target's name with its extension replaced ("identities.json" -> "identities.tmp"). An
    // existing file of that name is replaced.
    static TemporaryName replacing_extension(std::string extension) {
        return {std::move(extension), {}, 0, true};
    }

    std::string suffix;
    std::string prefix;
    std::size_t random_characters = 0;
    bool replaces_extension = false;
};

// What the final step does when a file already stands at the target.
enum class ExistingTarget { Replace, Keep };

struct AtomicWriteOptions {
    TemporaryName temporary = TemporaryName::after_target(".tmp");
    mode_t permissions = 0600;
    // Keep: the write fails with std::errc::file_exists and the existing file stays as it was.
    ExistingTarget existing = ExistingTarget::Replace;
};

// Writes the bytes to a temporary file beside the target, flushes it to the disk, renames it
// over the target and flushes the folder, so the target holds either its old content or all of
// the new content, whatever happens meanwhile. The temporary file is removed on failure. A
// link standing at the temporary name is never followed. Once the rename has put the new file
// in place the write has succeeded: a failed folder flush after it is only a warning.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::span<const std::byte> bytes,
                                                           const AtomicWriteOptions& options = {});
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view text,
                                                           const AtomicWriteOptions& options = {});

// The step of an atomic write that failed, for callers whose texts tell putting the file in place
// apart from making it.
enum class AtomicWriteStep { Create, Fill, Place };

struct AtomicWriteFailure {
    AtomicWriteStep step;
    std::error_code error;
};

// write_file_atomically, telling which step failed.
std::expected<void, AtomicWriteFailure> write_file_atomically_by_step(const std::filesystem::path& target,
                                                                      std::span<const std::byte> bytes,
                                                                      const AtomicWriteOptions& options = {});

// As write_file_atomically_by_step, with what the open file `source` holds from its position on,
// copied in blocks, so a file of any size is copied without being held in memory.
std::expected<void, AtomicWriteFailure> copy_file_atomically_by_step(const std::filesystem::path& target,
                                                                     const FileDescriptor& source,
                                                                     const AtomicWriteOptions& options = {});

// Flushes a folder's entries (a rename or a new file in it) to the disk.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// While one lives, every folder flush fails with its error. A real flush failure cannot be made
// on demand, and callers must be shown to treat a file already renamed into place as saved. For
// tests only; one at a time.
class FolderFlushFailureForTesting {
public:
    explicit FolderFlushFailureForTesting(std::error_code error);
    FolderFlushFailureForTesting(const FolderFlushFailureForTesting&) = delete;
    FolderFlushFailureForTesting& operator=(const FolderFlushFailureForTesting&) = delete;
    ~FolderFlushFailureForTesting();
};

}  // namespace zuvo::platform
