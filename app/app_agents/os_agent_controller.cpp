/*
 * Passes both controller services on to free functions in the records and identity namespaces and
 * keeps no state, so errors and stores reach the caller unchanged.
 */
#include "app/app_agents/os_agent_controller.hpp"

#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/identity/agent_secret_backend.hpp"

namespace zuvo::app::app_agents {

std::expected<void, std::string> OsAgentController::refresh_app_agents(
    const std::filesystem::path& agent_storage_file) {
    return agent_controller::records::refresh_app_agents(agent_storage_file);
}

std::shared_ptr<AgentSecretStore> OsAgentController::new_os_secret_store() {
    return identity::new_os_secret_store();
}

}  // namespace zuvo::app::app_agents
