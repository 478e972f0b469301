#include "platform/user_temporary_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::platform {
namespace {

// The folder of that name in the temporary folder, made private when missing and used only when
// it is a real folder of this user that nobody else may write into.
std::expected<std::filesystem::path, std::error_code> open_private_folder_in_temporary(
    std::string_view name) {
    const auto configured = environment_variable("TMPDIR");
    const std::filesystem::path base = configured && !configured->empty() ? *configured : "/tmp";
    if (auto made = create_private_folders(base); !made) {
        return std::unexpected(made.error());
    }
    auto folder = base / std::string(name);
    if (auto made = create_private_folder(folder); !made && made.error() != std::errc::file_exists) {
        return std::unexpected(made.error());
    }
    struct stat facts {};
    if (::lstat(folder.c_str(), &facts) != 0) {
        return std::unexpected(last_os_error());
    }
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::getuid() || (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    return folder;
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> open_user_temporary_folder(std::string_view name) {
    return open_private_folder_in_temporary(std::string(name) + "-" + std::to_string(::getuid()));
}

std::expected<std::filesystem::path, std::error_code> open_named_temporary_folder(std::string_view name) {
    return open_private_folder_in_temporary(name);
}

}  // namespace zuvo::platform
