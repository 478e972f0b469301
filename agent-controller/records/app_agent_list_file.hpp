#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent-controller/records/app_agent_list.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::agent_controller::records {

inline constexpr std::string_view invalid_list_storage_text = "Invalid agent identity storage";
inline constexpr std::string_view list_storage_not_created_text = "Could not create agent identity storage";
inline constexpr std::string_view list_lock_not_opened_text = "Could not open agent identity lock";
inline constexpr std::string_view list_not_locked_text = "Could not lock agent identities";
inline constexpr std::string_view list_not_read_text = "Could not read saved agent identities";
inline constexpr std::string_view list_not_encoded_text = "Could not encode agent identities";
inline constexpr std::string_view list_not_saved_text = "Could not save agent identities";

// The two locks of a list, named by the extension that replaces the list's own.
inline constexpr std::string_view memberships_lock_extension = "lock";
inline constexpr std::string_view key_lock_extension = "keys.lock";

// The whole list of agents hosted on this device (identities.json and memberships.json as
// one), with whether identities.json was in the older form; a writer hands the mark back.
struct AppAgentList {
    std::vector<AppAgent> agents;
    bool older_form = false;
};

// "memberships.json" beside the list path.
std::filesystem::path memberships_file_of(const std::filesystem::path& list_path);

// Opens the lock beside the list (creating its folder) and waits for its exclusive lock, which
// lasts until the file is closed.
std::expected<platform::LockFile, std::string> lock_agent_identities(const std::filesystem::path& list_path,
                                                                     std::string_view extension);

// Both list files as one list; missing files are empty.
std::expected<AppAgentList, std::string> read_app_agents(const std::filesystem::path& list_path);

// Splits the list into its two files, each replaced in one step; the older-form mark writes
// memberships.json first so that no joined membership is lost in between.
std::expected<void, std::string> write_app_agents(const std::filesystem::path& list_path,
                                                  const std::vector<AppAgent>& agents, bool older_form);

// Rewrites an older-form identities.json as the two current files; a current list is not written.
std::expected<void, std::string> refresh_app_agents(const std::filesystem::path& list_path);

// The list as it stands, read without a lock, records of every state included.
std::expected<std::vector<AppAgent>, std::string> list_app_agents(const std::filesystem::path& list_path);

// Whether the record is the agent's membership of the community given as entered.
bool app_agent_matches(const AppAgent& agent, std::string_view pubkey, std::string_view community);

// Runs `change` on the list under the memberships lock and writes the list when it answers
// success; the lock is closed on every path.
template <typename Change>
std::expected<void, std::string> change_app_agents(const std::filesystem::path& list_path, Change change) {
    auto lock = lock_agent_identities(list_path, memberships_lock_extension);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    auto list = read_app_agents(list_path);
    if (!list) {
        return std::unexpected(list.error());
    }
    if (auto changed = change(list->agents); !changed) {
        return changed;
    }
    return write_app_agents(list_path, list->agents, list->older_form);
}

}  // namespace zuvo::agent_controller::records
