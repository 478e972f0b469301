#include "app/startup/sign_out_folders.hpp"

#include <algorithm>
#include <system_error>

#include "app/startup/real_folder.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::startup {

namespace {

// The standard library's recursive removal does not follow links: a link inside is removed as
// an entry of its own.
std::expected<void, std::string> remove_entry(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return std::unexpected(platform::os_error_text(error));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> clear_folder_except(const std::filesystem::path& folder,
                                                     std::span<const std::string_view> names) {
    const auto present = check_real_directory(folder);
    if (!present) {
        return std::unexpected(present.error());
    }
    if (!*present) {
        return {};
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    for (const auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) {
            break;
        }
        const auto path = entries->path();
        if (std::ranges::find(names, path.filename().string()) != names.end()) {
            continue;
        }
        if (auto removed = remove_entry(path); !removed) {
            return removed;
        }
    }
    if (error) {
        return std::unexpected(platform::os_error_text(error));
    }
    return {};
}

std::expected<void, std::string> remove_folder_if_present(const std::filesystem::path& folder) {
    const auto present = check_real_directory(folder);
    if (!present) {
        return std::unexpected(present.error());
    }
    if (!*present) {
        return {};
    }
    return remove_entry(folder);
}

}  // namespace zuvo::app::startup
