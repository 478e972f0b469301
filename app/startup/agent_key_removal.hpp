#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace zuvo::app::startup {

// What the agent controller does to delete the stored credentials of the agents hosted on this
// device. Each answer is nothing or the controller's own failure text.
class AgentKeyRemover {
public:
    virtual ~AgentKeyRemover() = default;

    // Every agent of the registry in the folder "agent-controller".
    virtual std::expected<void, std::string> remove_registered_agent_keys(
        const std::filesystem::path& controller_folder) = 0;
    // Every agent listed in an older agents folder's "identities.json".
    virtual std::expected<void, std::string> remove_legacy_agent_keys(
        const std::filesystem::path& identities_file) = 0;
};

// The agent controller's remover over this user's desktop credential store.
std::shared_ptr<AgentKeyRemover> os_agent_key_remover();

// Deletes the credentials of every agent kept in the user data folder: the registry's agents,
// then those listed in "agents" and "agents2". A list that does not exist is skipped without
// creating its folder, so no empty agents folder is left beside "agents2". Stops at the first
// failure; credentials already deleted stay deleted.
std::expected<void, std::string> remove_agent_keys(const std::filesystem::path& user_data_folder,
                                                   AgentKeyRemover& remover);

}  // namespace zuvo::app::startup
