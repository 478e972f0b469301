/*
 * Writes the URL into an extended attribute of the file, replacing an earlier value; the stored
 * bytes carry no terminating null.
 */
#include "platform/origin_mark.hpp"

#include <sys/xattr.h>

#include "platform/os_error.hpp"

namespace zuvo::platform {

std::expected<void, std::error_code> mark_download_origin(const std::filesystem::path& file,
                                                          std::string_view url) {
    if (::lsetxattr(file.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

}  // namespace zuvo::platform
