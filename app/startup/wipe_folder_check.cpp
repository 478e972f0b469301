/*
 * Goes through the folders that an erase would touch and returns the first refusal. The agent
 * folders are checked whenever agents are removed, even if the data is kept; the data folders and
 * their trash siblings are checked only for a wipe.
 */
#include "app/startup/wipe_folder_check.hpp"

#include <span>
#include <vector>

#include "app/startup/real_folder.hpp"

namespace zuvo::app::startup {

namespace {

struct WipeEntry {
    std::filesystem::path folder;
    std::span<const KeptAgentStorage> kept;
};

// A missing path passes too, so a caller that must tell it from a real folder passes `is_folder`,
// which stays untouched on failure.
std::expected<void, std::string> check(const std::filesystem::path& path, bool* is_folder = nullptr) {
    const auto real = check_real_directory(path);
    if (!real) {
        return std::unexpected(real.error());
    }
    if (is_folder != nullptr) {
        *is_folder = *real;
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_wipe_folders(const StorageLocations& locations, WipeChoice wipe,
                                                    AgentRemoval remove_agents) {
    if (remove_agents == AgentRemoval::Remove) {
        for (const auto* name : {"agents", "agents2", "agent-controller"}) {
            if (auto checked = check(locations.user_data_folder / name); !checked) {
                return checked;
            }
        }
    }
    if (wipe == WipeChoice::Keep) {
        return {};
    }
    // Only the user data folder has kept rows, and only while the agents stay; the local data
    // folders get an empty list.
    std::vector<WipeEntry> wipe_list = {{locations.user_data_folder, remove_agents == AgentRemoval::Remove
                                                                         ? std::span<const KeptAgentStorage>()
                                                                         : kept_agent_storage()}};
    for (const auto& folder : locations.local_data_folders) {
        wipe_list.push_back({folder, {}});
    }
    for (const auto& entry : wipe_list) {
        for (const auto& folder : {entry.folder, sign_out_trash_path(entry.folder)}) {
            bool is_folder = false;
            if (auto checked = check(folder, &is_folder); !checked) {
                return checked;
            }
            // A missing folder has nothing inside it, so its kept rows need no check.
            if (!is_folder) {
                continue;
            }
            for (const auto& row : entry.kept) {
                if (auto checked = check(folder / row.folder); !checked) {
                    return checked;
                }
            }
        }
    }
    return {};
}

}  // namespace zuvo::app::startup
