#include "platform/file_moves.hpp"

#include <fcntl.h>
#include <stdio.h>

#include "platform/os_error.hpp"

namespace zuvo::platform {

std::expected<void, std::error_code> move_if_absent(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

}  // namespace zuvo::platform
