#include "app/app_agents/app_agent_host.hpp"

#include <utility>

#include "app/context/application_context.hpp"

namespace zuvo::app::app_agents {

std::uint64_t RemovalHoldTable::generation() const {
    const std::lock_guard lock(m_mutex);
    return m_generation;
}

std::expected<void, std::string> RemovalHoldTable::record(std::string agent, RemovalHold hold,
                                                          std::uint64_t generation_seen) {
    const std::lock_guard lock(m_mutex);
    if (m_generation != generation_seen) {
        return std::unexpected(std::string(reloaded_during_removal_text));
    }
    m_holds.insert_or_assign(std::move(agent), std::move(hold));
    return {};
}

void RemovalHoldTable::release_all() {
    const std::lock_guard lock(m_mutex);
    ++m_generation;
    m_holds.clear();
}

bool RemovalHoldTable::empty() const {
    const std::lock_guard lock(m_mutex);
    return m_holds.empty();
}

bool is_no_legacy_build(std::string_view running_identifier) {
    constexpr std::string_view suffix = ".no-legacy";
    return running_identifier.size() == context::application_identifier.size() + suffix.size() &&
           running_identifier.starts_with(context::application_identifier) &&
           running_identifier.ends_with(suffix);
}

AppAgentHost upgrade_saved_agent_identities(
    std::expected<std::filesystem::path, std::string> agent_storage_file,
    std::expected<AgentControllerInput, std::string> controller_input, bool no_legacy,
    AgentControllerServices& controller, std::ostream& warnings) {
    std::expected<std::filesystem::path, std::string> hosts_folder = std::unexpected(
        agent_storage_file ? std::string(invalid_agent_storage_text) : agent_storage_file.error());
    if (agent_storage_file) {
        if (agent_storage_file->has_parent_path()) {
            hosts_folder = agent_storage_file->parent_path() / "hosts";
        }
        if (const auto refreshed = controller.refresh_app_agents(*agent_storage_file); !refreshed) {
            warnings << "Saved agent identities were not upgraded: " << refreshed.error() << "\n";
        }
    }
    auto secret_store = controller.new_os_secret_store();
    return AppAgentHost(std::move(agent_storage_file), std::move(controller_input), std::move(secret_store),
                        std::make_shared<AgentHostingRecord>(std::move(hosts_folder), no_legacy));
}

void app_agent_host_release_all(const AppAgentHost& host) {
    host.removal_holds()->release_all();
}

}  // namespace zuvo::app::app_agents
