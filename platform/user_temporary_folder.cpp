#include "platform/user_temporary_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::platform {

std::expected<std::filesystem::path, std::error_code> open_user_temporary_folder(std::string_view name) {
    const auto configured = environment_variable("TMPDIR");
    const std::filesystem::path base = configured && !configured->empty() ? *configured : "/tmp";
    if (auto made = create_private_folders(base); !made) {
        return std::unexpected(made.error());
    }
    const uid_t user = ::getuid();
    auto folder = base / (std::string(name) + "-" + std::to_string(user));
    if (auto made = create_private_folder(folder); !made && made.error() != std::errc::file_exists) {
        return std::unexpected(made.error());
    }
    struct stat facts {};
    if (::lstat(folder.c_str(), &facts) != 0) {
        return std::unexpected(last_os_error());
    }
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != user) {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    return folder;
}

}  // namespace zuvo::platform
