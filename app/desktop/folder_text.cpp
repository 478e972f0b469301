/*
 * Converts between full folder paths and the short form that writes the home folder as "~". For
 * display, a folder is compared with home part by part and the text is checked for UTF-8; for
 * input, a leading tilde is replaced by the home folder. Both directions work on the text of the
 * paths and do not ask whether a folder exists.
 */
#include "app/desktop/folder_text.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"
#include "platform/known_folders.hpp"

namespace zuvo::app::desktop {
namespace {

// The part of `folder` below `home`, when `folder` is `home` or lies inside it.
std::optional<std::filesystem::path> below(const std::filesystem::path& folder,
                                           const std::filesystem::path& home) {
    // Folds "." and ".." without resolving symbolic links: "/home/ann/x/../work" is compared as
    // "/home/ann/work".
    const std::filesystem::path normal_folder = folder.lexically_normal();
    const std::filesystem::path normal_home = home.lexically_normal();
    auto folder_part = normal_folder.begin();
    for (auto home_part = normal_home.begin(); home_part != normal_home.end(); ++home_part) {
        if (home_part->empty()) {
            continue;  // the trailing separator of "/home/person/"
        }
        // Whole parts are compared, not characters, so "/home/ann2" is not taken to lie below
        // "/home/ann".
        if (folder_part == normal_folder.end() || *folder_part != *home_part) {
            return std::nullopt;
        }
        ++folder_part;
    }
    std::filesystem::path rest;
    for (; folder_part != normal_folder.end(); ++folder_part) {
        // A trailing separator yields an empty last part; appending it would turn "work" into
        // "work/".
        if (!folder_part->empty()) {
            rest /= *folder_part;
        }
    }
    return rest;
}

}  // namespace

std::expected<std::string, std::string> folder_path_utf8(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home) {
    // Absent when there is no home or the folder lies outside it, empty when the folder is home
    // itself, otherwise the part below home.
    std::optional<std::filesystem::path> rest;
    if (home) {
        rest = below(folder, *home);
    }
    std::string text;
    if (!rest) {
        text = folder.string();
    } else if (rest->empty()) {
        text = "~";
    } else {
        text = "~/" + rest->generic_string();
        std::ranges::replace(text, '\\', '/');
    }
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(std::string(folder_name_not_utf8_text));
    }
    return text;
}

std::string expand_home(std::string_view typed, const std::optional<std::filesystem::path>& home) {
    if (!home) {
        return std::string(typed);
    }
    if (typed == "~") {
        return home->string();
    }
    // A tilde counts only before a separator, so "~bob/x" stays as typed.
    if (typed.size() < 2 || typed[0] != '~' || (typed[1] != '/' && typed[1] != '\\')) {
        return std::string(typed);
    }
    // Skips every separator after the tilde, because joining home with a rest that starts with "/"
    // would discard home. "~//work" has its rest at index 3 and gives home and "work"; "~/" has
    // none and gives home with a trailing separator.
    const std::size_t rest = typed.find_first_not_of("/\\", 1);
    return (*home / std::string(rest == std::string_view::npos ? std::string_view() : typed.substr(rest)))
        .string();
}

std::expected<std::filesystem::path, std::string> expand_tilde_from_environment(
    std::string_view text, const EnvironmentLookup& environment) {
    const bool tilde =
        text == "~" || (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\'));
    std::filesystem::path full(text);
    if (tilde) {
        // USERPROFILE wins when both variables are set. Text without a tilde reads neither, so it
        // does not need a home folder.
        auto home = environment("USERPROFILE");
        if (!home) {
            home = environment("HOME");
        }
        if (!home) {
            return std::unexpected(std::string(no_home_directory_text));
        }
        full = expand_home(text, std::filesystem::path(*home));
    }
    // Applies to an expanded path too: with HOME set to "work", "~/a" becomes "work/a" and is
    // refused. Empty text is refused here as well.
    if (!full.is_absolute()) {
        return std::unexpected(std::string(directory_not_absolute_text));
    }
    return full;
}

std::optional<std::filesystem::path> current_home_folder() {
    auto home = platform::known_folder(platform::KnownFolder::Home);
    if (!home) {
        return std::nullopt;
    }
    return std::move(*home);
}

}  // namespace zuvo::app::desktop
