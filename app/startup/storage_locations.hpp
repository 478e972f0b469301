#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::app::startup {

// The identifier of release builds. Names built from it are shared by every build of the
// application, so builds running under other identifiers still meet at the same lock files.
inline constexpr std::string_view application_identifier = "com.zuvo.app.desktop";

// The application identifier followed by ".identity-store".
std::string identity_store_name();

// The user's base folders: roaming data is $XDG_CONFIG_HOME, local data is $XDG_DATA_HOME.
// A folder that cannot be resolved is absent.
struct UserFolders {
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> local;
};

// The user's base folders as the platform resolves them for this process.
UserFolders current_user_folders();

struct LegacyMove {
    std::filesystem::path source;
    std::filesystem::path target;

    friend bool operator==(const LegacyMove&, const LegacyMove&) = default;
};

// Every path that start-up, sign-out and the older-storage move share. Only names; nothing
// here is created or opened.
struct StorageLocations {
    std::filesystem::path sign_out_marker;
    std::filesystem::path finished_counter;
    std::filesystem::path instance_lock_file;
    std::filesystem::path sign_in_lock_file;
    std::filesystem::path agent_ownership_folder;
    std::filesystem::path user_data_folder;
    std::vector<std::filesystem::path> local_data_folders;
    std::vector<LegacyMove> move_list;
    std::vector<std::filesystem::path> seed_list;
};

// Nothing when a base folder of the user is unknown: start-up then runs without its guard.
std::optional<StorageLocations> resolve_storage_locations(std::string_view running_identifier,
                                                          const UserFolders& folders);

// A folder of the user data folder and the files that an erase without agent removal keeps in it.
struct KeptAgentStorage {
    std::string_view folder;
    std::vector<std::string_view> files;
};

std::span<const KeptAgentStorage> kept_agent_storage();

// The folder beside `folder` named after it with ".sign-out-trash" appended; never inside it.
std::filesystem::path sign_out_trash_path(const std::filesystem::path& folder);

// The folders inside the local data folder where the window's web views keep the pages' website
// data and their caches, so that the erase, which removes the local data folder, removes them.
inline constexpr std::string_view web_view_data_folder_name = "webview";
inline constexpr std::string_view web_view_cache_folder_name = "webview-cache";

// The file names of the sign-out files, each directly in the roaming folder.
std::string sign_out_marker_name(std::string_view identifier);
std::string seen_counter_name();

}  // namespace zuvo::app::startup
