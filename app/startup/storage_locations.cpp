/*
 * Works out the paths that start-up and sign-out use from the user's two base folders and the
 * identifier of the running build. The platform lookup feeds resolve_storage_locations, which
 * joins the folders with names made by the small string helpers and adds the older-storage lists.
 * The data folders and the sign-out marker carry the running identifier, while the locks and the
 * finished counter are built from the fixed application identifier.
 */
#include "app/startup/storage_locations.hpp"

#include <algorithm>
#include <array>

#include "app/startup/legacy_storage.hpp"
#include "platform/known_folders.hpp"

namespace zuvo::app::startup {

namespace {

// Paths are relative to the user data folder. A file not listed here does not survive an erase
// that keeps the agents: "agents2" lists no memberships.json, so that one goes.
const std::array<KeptAgentStorage, 3> kept_agent_storage_table = {{
    {"agents", {"identities.json", "memberships.json"}},
    {"agents2", {"identities.json"}},
    {"agent-controller", {"agents.json", "defaults.json"}},
}};

// Appended to a named string: g++ 12 at -O2 takes `std::string(...) + "..."` for a copy past the
// end of the short-string buffer (a false array-bounds warning).
std::string joined(std::string_view first, std::string_view second) {
    std::string text(first);
    text.append(second);
    return text;
}

// dotted("com.zuvo.app.desktop", ".instance.lock") gives ".com.zuvo.app.desktop.instance.lock";
// the suffix must bring its own separator.
std::string dotted(std::string_view name, std::string_view suffix) {
    std::string result = ".";
    result += name;
    result += suffix;
    return result;
}

}  // namespace

std::string identity_store_name() {
    return joined(application_identifier, ".identity-store");
}

UserFolders current_user_folders() {
    auto resolved = [](platform::KnownFolder folder) -> std::optional<std::filesystem::path> {
        auto path = platform::known_folder(folder);
        return path ? std::optional(std::move(*path)) : std::nullopt;
    };
    return UserFolders{
        .roaming = resolved(platform::KnownFolder::RoamingData),
        .local = resolved(platform::KnownFolder::LocalData),
    };
}

std::string sign_out_marker_name(std::string_view identifier) {
    return dotted(identifier, "--" + identity_store_name() + ".sign-out-pending");
}

std::string seen_counter_name() {
    return dotted(identity_store_name(), ".sign-outs-seen");
}

std::optional<StorageLocations> resolve_storage_locations(std::string_view running_identifier,
                                                          const UserFolders& folders) {
    // One missing base is enough to give up, because the paths below need both.
    if (!folders.roaming || !folders.local) {
        return std::nullopt;
    }
    const std::filesystem::path& roaming = *folders.roaming;
    StorageLocations locations;
    locations.user_data_folder = roaming / running_identifier;

    // The same folder twice, as on every platform where the two local folders coincide; the
    // list rules still drop the user data folder and adjacent repeats.
    std::vector<std::filesystem::path> local = {*folders.local / running_identifier,
                                                *folders.local / running_identifier};
    // The comparison is of path text, not of what is on disk. With roaming /h/c and local /h/d one
    // folder remains; with both at /h/c the list ends up empty, so callers can't count on a first
    // element.
    std::erase(local, locations.user_data_folder);
    local.erase(std::unique(local.begin(), local.end()), local.end());
    locations.local_data_folders = std::move(local);

    const std::string store = identity_store_name();
    locations.sign_out_marker = roaming / sign_out_marker_name(running_identifier);
    locations.finished_counter = roaming / dotted(store, ".sign-outs-finished");
    locations.instance_lock_file = roaming / dotted(application_identifier, ".instance.lock");
    locations.sign_in_lock_file = roaming / dotted(store, ".instance.lock");
    // No leading dot here. The folder lies beside the user data folder, so moving or erasing that
    // one leaves it alone.
    const std::string ownership = joined(application_identifier, ".agent-ownership");
    locations.agent_ownership_folder = roaming / ownership;

    const LegacyBaseFolders base{.roaming = roaming, .local = *folders.local};
    locations.move_list = legacy_move_list(running_identifier, base);
    locations.seed_list = seed_base_folders(running_identifier, base);
    return locations;
}

std::span<const KeptAgentStorage> kept_agent_storage() {
    return kept_agent_storage_table;
}

std::filesystem::path sign_out_trash_path(const std::filesystem::path& folder) {
    std::filesystem::path trimmed = folder;
    // A path ending in a separator has an empty file name. Without this step "/c/app/" would give
    // "/c/app/.sign-out-trash", inside the folder; trimmed to "/c/app" it gives
    // "/c/app.sign-out-trash".
    if (!trimmed.has_filename() && trimmed.has_parent_path() && trimmed != trimmed.root_path()) {
        trimmed = trimmed.parent_path();
    }
    const std::string name = trimmed.filename().string() + ".sign-out-trash";
    return trimmed.parent_path() / name;
}

}  // namespace zuvo::app::startup
