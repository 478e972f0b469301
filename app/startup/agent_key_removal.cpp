/*
 * Removes the stored keys of agents under a user data folder: first those of the controller's
 * registry, then those listed in two legacy folders, stopping at the first failure.
 * remove_agent_keys finds out what is present and leaves the removal to the AgentKeyRemover it is
 * given. The remover built here passes each request on to the records functions, together with the
 * one secret store it holds.
 */
#include "app/startup/agent_key_removal.hpp"

#include <system_error>

#include "agent-controller/records/agent_storage.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/identity/agent_secret_backend.hpp"
#include "app/startup/real_folder.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::startup {

namespace {

class ControllerKeyRemover final : public AgentKeyRemover {
public:
    std::expected<void, std::string> remove_registered_agent_keys(
        const std::filesystem::path& controller_folder) override {
        return agent_controller::records::remove_registry_agent_keys(controller_folder, *m_store);
    }
    std::expected<void, std::string> remove_legacy_agent_keys(
        const std::filesystem::path& identities_file) override {
        return agent_controller::records::remove_listed_agent_keys(identities_file, *m_store);
    }

private:
    std::shared_ptr<agent_controller::secret::AgentSecretStore> m_store = identity::new_os_secret_store();
};

}  // namespace

std::shared_ptr<AgentKeyRemover> os_agent_key_remover() {
    return std::make_shared<ControllerKeyRemover>();
}

std::expected<void, std::string> remove_agent_keys(const std::filesystem::path& user_data_folder,
                                                   AgentKeyRemover& remover) {
    const auto controller = user_data_folder / "agent-controller";
    std::error_code error;
    const bool registry_exists = std::filesystem::exists(controller, error);
    // A missing folder gives false without an error, so an error means the check itself failed.
    // Going on would treat a registry that may exist as absent and leave its keys behind.
    if (error) {
        return std::unexpected("check agent registry: " + platform::os_error_text(error));
    }
    if (registry_exists) {
        if (auto removed = remover.remove_registered_agent_keys(controller); !removed) {
            return removed;
        }
    }
    for (const auto* folder : {"agents", "agents2"}) {
        const auto list = user_data_folder / folder / "identities.json";
        const auto listed = is_present(list);
        if (!listed) {
            return std::unexpected("check agent list: " + listed.error());
        }
        // Joined agents live in memberships.json alone, which may stand without identities.json.
        const auto joined = is_present(agent_controller::records::memberships_file_of(list));
        if (!joined) {
            return std::unexpected("check agent list: " + joined.error());
        }
        // Taking the list's key lock would create the folder; without a list there is nothing to do.
        if (!*listed && !*joined) {
            continue;
        }
        // A failure in "agents" returns before "agents2" is looked at, and keys already removed
        // are not put back.
        if (auto removed = remover.remove_legacy_agent_keys(list); !removed) {
            return removed;
        }
    }
    return {};
}

}  // namespace zuvo::app::startup
