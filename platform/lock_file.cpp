#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::platform {

namespace {

int flock_operation(LockMode mode) {
    return mode == LockMode::Shared ? LOCK_SH : LOCK_EX;
}

int flock_retrying(int descriptor, int operation) {
    int result = 0;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

std::expected<LockFile, LockError> LockFile::open(const std::filesystem::path& path,
                                                  LockFileCreation creation) {
    const int create = creation == LockFileCreation::CreateIfMissing ? O_CREAT : 0;
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDWR | create | O_CLOEXEC | O_NOCTTY, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const auto error = last_os_error();
        const auto kind = errno == EISDIR ? LockErrorKind::NotRegularFile : LockErrorKind::OpenFailed;
        return std::unexpected(LockError{kind, error});
    }
    LockFile file(FileDescriptor(descriptor), path);
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0) {
        return std::unexpected(LockError{LockErrorKind::OpenFailed, last_os_error()});
    }
    if (!S_ISREG(facts.st_mode)) {
        return std::unexpected(
            LockError{LockErrorKind::NotRegularFile, std::make_error_code(std::errc::invalid_argument)});
    }
    // The umask may have taken bits from the mode it was created with, or left some on; a lock
    // file of ours holds nothing for anyone else. Best effort: a file of another owner stays.
    if ((facts.st_mode & 07777) != private_file_mode) {
        static_cast<void>(::fchmod(descriptor, private_file_mode));
    }
    return file;
}

std::expected<LockFile, LockError> LockFile::open_folder(const std::filesystem::path& folder) {
    int descriptor = -1;
    do {
        descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(LockError{LockErrorKind::OpenFailed, last_os_error()});
    }
    return LockFile(FileDescriptor(descriptor), folder);
}

LockFile::LockFile(FileDescriptor descriptor, std::filesystem::path path)
    : m_descriptor(std::move(descriptor)), m_path(std::move(path)) {}

LockFile::LockFile(LockFile&& other) noexcept
    : m_descriptor(std::move(other.m_descriptor)),
      m_path(std::move(other.m_path)),
      m_held_mode(std::exchange(other.m_held_mode, std::nullopt)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        m_descriptor = std::move(other.m_descriptor);
        m_path = std::move(other.m_path);
        m_held_mode = std::exchange(other.m_held_mode, std::nullopt);
    }
    return *this;
}

std::expected<void, LockError> LockFile::try_lock(LockMode mode) {
    return change_lock(mode, LOCK_NB);
}

std::expected<void, LockError> LockFile::lock_waiting(LockMode mode) {
    return change_lock(mode, 0);
}

std::expected<void, LockError> LockFile::change_lock(LockMode mode, int wait_flag) {
    if (m_held_mode == mode) {
        return {};
    }
    if (flock_retrying(m_descriptor.get(), flock_operation(mode) | wait_flag) == 0) {
        m_held_mode = mode;
        return {};
    }
    const int failure = errno;
    const auto error = last_os_error();
    // A refused conversion has already dropped the old lock; try to get the shared one back so
    // the caller keeps what it had whenever no one slipped in between.
    if (m_held_mode.has_value()) {
        const auto previous = *m_held_mode;
        m_held_mode.reset();
        if (flock_retrying(m_descriptor.get(), flock_operation(previous) | LOCK_NB) == 0) {
            m_held_mode = previous;
        }
    }
    const auto kind = failure == EWOULDBLOCK ? LockErrorKind::Held : LockErrorKind::LockFailed;
    return std::unexpected(LockError{kind, error});
}

std::expected<void, LockError> LockFile::unlock() {
    if (!m_held_mode.has_value()) {
        return {};
    }
    if (flock_retrying(m_descriptor.get(), LOCK_UN) != 0) {
        return std::unexpected(LockError{LockErrorKind::UnlockFailed, last_os_error()});
    }
    m_held_mode.reset();
    return {};
}

std::expected<LockFile, LockError> try_lock_file(const std::filesystem::path& path, LockMode mode) {
    auto file = LockFile::open(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto locked = file->try_lock(mode); !locked) {
        return std::unexpected(locked.error());
    }
    return std::move(*file);
}

}  // namespace zuvo::platform
