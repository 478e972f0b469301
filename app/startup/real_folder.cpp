#include "app/startup/real_folder.hpp"

#include <system_error>

#include "platform/os_error.hpp"

namespace zuvo::app::startup {

std::expected<bool, std::string> check_real_directory(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return false;
    }
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    if (status.type() == std::filesystem::file_type::directory) {
        return true;
    }
    return std::unexpected(path.string() + " is a link or not a folder");
}

std::expected<bool, std::string> is_present(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return false;
    }
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    return true;
}

}  // namespace zuvo::app::startup
