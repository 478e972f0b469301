#pragma once

#include "app/app_agents/app_agent_host.hpp"

namespace zuvo::app::app_agents {

// The agent controller over this user's files and desktop credential store.
class OsAgentController final : public AgentControllerServices {
public:
    std::expected<void, std::string> refresh_app_agents(
        const std::filesystem::path& agent_storage_file) override;
    std::shared_ptr<AgentSecretStore> new_os_secret_store() override;
};

}  // namespace zuvo::app::app_agents
