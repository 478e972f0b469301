/*
 * Turns typed text into a folder answer through ordered checks, each with its own refusal text:
 * length and control characters, an absolute path after trimming and home expansion, resolution
 * through links, then listing. The first check to fail ends the call.
 */
#include "app/small_commands/repositories_folder.hpp"

#include <system_error>

#include "app/desktop/folder_text.hpp"
#include "core/text/control_characters.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::small_commands {

std::expected<std::string, std::string> validate_repositories_folder(
    std::string_view typed, const std::optional<std::filesystem::path>& home) {
    // The limit counts bytes before trimming, and control characters are sought then too, so a
    // leading tab is refused, not trimmed away.
    if (typed.size() > longest_repositories_path || text::has_control_character(typed)) {
        return std::unexpected(std::string(invalid_repositories_folder_text));
    }
    const std::filesystem::path path = desktop::expand_home(text::trim_unicode_white_space(typed), home);
    if (!path.is_absolute()) {
        return std::unexpected(std::string(repositories_folder_not_absolute_text));
    }
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) {
        return std::unexpected(std::string(repositories_folder_unavailable_text));
    }
    std::filesystem::directory_iterator listing(canonical, error);
    if (error || !std::filesystem::is_directory(canonical, error)) {
        return std::unexpected(std::string(repositories_folder_not_accessible_text));
    }
    // The folder was resolved through links, so the home folder is compared in the same form.
    std::optional<std::filesystem::path> canonical_home = home;
    if (home) {
        // On failure canonical returns an empty path, so the home given is replaced only on
        // success.
        if (auto resolved = std::filesystem::canonical(*home, error); !error) {
            canonical_home = std::move(resolved);
        }
    }
    return desktop::folder_path_utf8(canonical, canonical_home);
}

}  // namespace zuvo::app::small_commands
