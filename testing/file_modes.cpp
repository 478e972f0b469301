/*
 * Thin wrappers over lstat, umask and mkfifo for tests concerned with file modes.
 */
#include "testing/file_modes.hpp"

#include <sys/stat.h>

namespace zuvo::testing {

// Gives 0 when lstat fails, which reads the same as a file with no permissions.
unsigned permission_bits(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        return 0;
    }
    return facts.st_mode & 07777;
}

// umask returns the mask it replaces, so nested objects unwind correctly.
ScopedUmask::ScopedUmask(unsigned mask) : m_previous(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
    ::umask(static_cast<mode_t>(m_previous));
}

bool make_fifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace zuvo::testing
