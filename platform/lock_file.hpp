#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

enum class LockMode { Shared, Exclusive };

enum class LockErrorKind {
    // Another holder (another process, or another open of the file in this one) has it.
    Held,
    OpenFailed,
    NotRegularFile,
    LockFailed,
    UnlockFailed,
};

// Whether opening a lock file may create it.
enum class LockFileCreation { CreateIfMissing, ExistingOnly };

struct LockError {
    LockErrorKind kind;
    std::error_code error;
};

// A whole-file advisory lock on a file that holds no data. The file is opened for reading and
// writing, created with mode 0600 when missing, never truncated, and never inherited by child
// programs. Locks belong to this open file: a second LockFile on the same path conflicts with
// the first even inside one process. Closing (destroying) the LockFile releases its lock.
class LockFile {
public:
    // ExistingOnly fails with OpenFailed and ENOENT when there is no file.
    static std::expected<LockFile, LockError> open(
        const std::filesystem::path& path, LockFileCreation creation = LockFileCreation::CreateIfMissing);

    // The lock of a folder itself, for marking a folder as in use without a file inside it. The
    // folder is opened without following a link.
    static std::expected<LockFile, LockError> open_folder(const std::filesystem::path& folder);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() = default;

    // Takes the lock in the given mode without waiting, or changes the mode of the lock held.
    // The system drops a held lock before it grants the new mode, so when an upgrade from
    // shared to exclusive is refused the shared lock is taken back where possible; held_mode()
    // tells what is held afterwards.
    std::expected<void, LockError> try_lock(LockMode mode);

    // As try_lock, but waits for as long as other holders keep the lock.
    std::expected<void, LockError> lock_waiting(LockMode mode);

    // Releases the lock; releasing an unlocked file succeeds.
    std::expected<void, LockError> unlock();

    [[nodiscard]] std::optional<LockMode> held_mode() const { return m_held_mode; }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    LockFile(FileDescriptor descriptor, std::filesystem::path path);
    std::expected<void, LockError> change_lock(LockMode mode, int wait_flag);

    // Closing the only descriptor of the open file releases its lock.
    FileDescriptor m_descriptor;
    std::filesystem::path m_path;
    std::optional<LockMode> m_held_mode;
};

// Opens the lock file and takes the lock without waiting; the usual way to guard one operation.
std::expected<LockFile, LockError> try_lock_file(const std::filesystem::path& path, LockMode mode);

}  // namespace zuvo::platform
