#include "app/startup/legacy_storage.hpp"

#include <algorithm>
#include <system_error>

namespace zuvo::app::startup {

namespace {

std::vector<std::filesystem::path> distinct_sorted(std::vector<std::filesystem::path> folders) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

bool is_folder_following_links(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool is_reachable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(path, error));
}

}  // namespace

std::string no_legacy_identifier() {
    return std::string(application_identifier) + ".no-legacy";
}

std::string no_legacy_dev_identifier() {
    return std::string(application_identifier) + ".no-legacy-dev";
}

std::vector<LegacyMove> legacy_move_list(std::string_view running_identifier,
                                         const LegacyBaseFolders& folders) {
    std::vector<LegacyMove> moves;
    const std::filesystem::path older_marker = folders.roaming / sign_out_marker_name(older_identifier);
    if (running_identifier == no_legacy_identifier()) {
        for (const auto& base : distinct_sorted({folders.roaming, folders.local})) {
            const auto source = base / older_identifier;
            const auto target = base / no_legacy_identifier();
            moves.push_back({sign_out_trash_path(source), sign_out_trash_path(target)});
            moves.push_back({source, target});
        }
        moves.push_back({older_marker, folders.roaming / sign_out_marker_name(no_legacy_identifier())});
    } else if (running_identifier == no_legacy_dev_identifier()) {
        moves.push_back({older_marker, folders.roaming / sign_out_marker_name(no_legacy_dev_identifier())});
    }
    return moves;
}

std::vector<std::filesystem::path> seed_base_folders(std::string_view running_identifier,
                                                     const LegacyBaseFolders& folders) {
    if (running_identifier != no_legacy_dev_identifier()) {
        return {};
    }
    std::vector<std::filesystem::path> seeds;
    for (const auto& base : distinct_sorted({folders.local})) {
        if (base != folders.roaming) {
            seeds.push_back(base);
        }
    }
    seeds.push_back(folders.roaming);
    return seeds;
}

std::filesystem::path legacy_agents_folder(std::string_view running_identifier,
                                           const std::filesystem::path& user_data_folder) {
    if (running_identifier != no_legacy_dev_identifier()) {
        return user_data_folder / "agents";
    }
    const auto installed = user_data_folder.parent_path() / no_legacy_identifier();
    if (is_folder_following_links(installed)) {
        return installed / "agents";
    }
    if (is_reachable(user_data_folder.parent_path() / older_identifier)) {
        return user_data_folder / "agents";
    }
    return installed / "agents";
}

}  // namespace zuvo::app::startup
