/*
 * Tells what sits at a path itself, not what a link there points to. Both checks share one lookup
 * with three outcomes, an error, nothing there or a status, and differ only in what they make of
 * the status.
 */
#include "app/startup/real_folder.hpp"

#include <optional>
#include <system_error>

#include "platform/os_error.hpp"

namespace zuvo::app::startup {
namespace {

// The status of `path` itself (links not followed); nothing when nothing is there.
std::expected<std::optional<std::filesystem::file_status>, std::string> own_status(
    const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // Tested before the error code because symlink_status may set the code for a missing path too.
    // In the other order, plain absence would come back as a failure.
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    return status;
}

}  // namespace

std::expected<bool, std::string> check_real_directory(const std::filesystem::path& path) {
    const auto status = own_status(path);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->has_value()) {
        return false;
    }
    if ((*status)->type() == std::filesystem::file_type::directory) {
        return true;
    }
    return std::unexpected(path.string() + " is a link or not a folder");
}

// A link whose target is gone still gives true.
std::expected<bool, std::string> is_present(const std::filesystem::path& path) {
    const auto status = own_status(path);
    if (!status) {
        return std::unexpected(status.error());
    }
    return status->has_value();
}

}  // namespace zuvo::app::startup
