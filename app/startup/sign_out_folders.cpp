/*
 * Clears or removes storage folders, with the same order in both functions: `check_real_directory`
 * first, the platform's removal only when it found a real folder.
 */
#include "app/startup/sign_out_folders.hpp"

#include "app/startup/real_folder.hpp"
#include "platform/os_error.hpp"
#include "platform/tree_removal.hpp"

namespace zuvo::app::startup {

std::expected<void, std::string> clear_folder_except(const std::filesystem::path& folder,
                                                     std::span<const std::string_view> names) {
    const auto present = check_real_directory(folder);
    if (!present) {
        return std::unexpected(present.error());
    }
    // False means the folder is missing, which counts as done.
    if (!*present) {
        return {};
    }
    if (auto cleared = platform::remove_folder_entries_except(folder, names); !cleared) {
        return std::unexpected(platform::os_error_text(cleared.error()));
    }
    return {};
}

std::expected<void, std::string> remove_folder_if_present(const std::filesystem::path& folder) {
    const auto present = check_real_directory(folder);
    if (!present) {
        return std::unexpected(present.error());
    }
    // A missing folder is success here too, so calling this again after a completed removal does
    // no harm.
    if (!*present) {
        return {};
    }
    if (auto removed = platform::remove_tree(folder); !removed) {
        return std::unexpected(platform::os_error_text(removed.error()));
    }
    return {};
}

}  // namespace zuvo::app::startup
