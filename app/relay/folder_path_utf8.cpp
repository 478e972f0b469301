#include "app/relay/folder_path_utf8.hpp"

#include "core/text/utf8.hpp"

namespace zuvo::app::relay {
namespace {

// The part of `folder` below `home`, compared component by component (so "/home/ann2" is not
// inside "/home/ann"); nothing when it does not lie inside or is the home folder itself.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& folder,
                                                const std::filesystem::path& home) {
    const std::filesystem::path normal_folder = folder.lexically_normal();
    const std::filesystem::path normal_home = home.lexically_normal();
    auto folder_part = normal_folder.begin();
    for (auto home_part = normal_home.begin(); home_part != normal_home.end(); ++home_part) {
        if (home_part->empty()) {
            continue;  // a trailing separator
        }
        if (folder_part == normal_folder.end() || *folder_part != *home_part) {
            return std::nullopt;
        }
        ++folder_part;
    }
    std::filesystem::path rest;
    for (; folder_part != normal_folder.end(); ++folder_part) {
        if (!folder_part->empty()) {
            rest /= *folder_part;
        }
    }
    return rest;
}

}  // namespace

std::expected<std::string, std::string> folder_path_utf8(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home) {
    const std::string& whole = folder.native();
    if (!text::is_valid_utf8(whole)) {
        return std::unexpected(std::string(folder_name_not_utf8_error));
    }
    if (home && folder.is_absolute() && home->is_absolute()) {
        if (const auto rest = path_below(folder, *home)) {
            if (rest->empty()) {
                return std::string("~");
            }
            return "~/" + rest->generic_string();
        }
    }
    return whole;
}

}  // namespace zuvo::app::relay
