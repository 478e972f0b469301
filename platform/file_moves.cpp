#include "platform/file_moves.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace zuvo::platform {

std::expected<void, std::error_code> move_file_by_link(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    struct stat facts {};
    if (::lstat(from.c_str(), &facts) != 0) {
        return std::unexpected(last_os_error());
    }
    if (S_ISDIR(facts.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::operation_not_supported));
    }
    // A new name never replaces an existing one, which is what the move must guarantee.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
        return std::unexpected(last_os_error());
    }
    if (::unlink(from.c_str()) != 0) {
        const auto error = last_os_error();
        ::unlink(to.c_str());
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, std::error_code> move_if_absent(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // Some file systems (network and FUSE ones among them) refuse the flag itself.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return move_file_by_link(from, to);
    }
    return std::unexpected(last_os_error());
}

}  // namespace zuvo::platform
