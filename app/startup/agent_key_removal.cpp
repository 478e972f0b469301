#include "app/startup/agent_key_removal.hpp"

#include <system_error>

#include "app/startup/real_folder.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::startup {

namespace {

class RemoverWithoutController final : public AgentKeyRemover {
public:
    std::expected<void, std::string> remove_registered_agent_keys(const std::filesystem::path&) override {
        return std::unexpected(std::string(refusal));
    }
    std::expected<void, std::string> remove_legacy_agent_keys(const std::filesystem::path&) override {
        return std::unexpected(std::string(refusal));
    }

private:
    static constexpr std::string_view refusal = "this build cannot remove the keys of hosted agents";
};

}  // namespace

std::shared_ptr<AgentKeyRemover> agent_key_remover_of_this_build() {
    return std::make_shared<RemoverWithoutController>();
}

std::expected<void, std::string> remove_agent_keys(const std::filesystem::path& user_data_folder,
                                                   AgentKeyRemover& remover) {
    const auto controller = user_data_folder / "agent-controller";
    std::error_code error;
    const bool registry_exists = std::filesystem::exists(controller, error);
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
        // Taking the list's key lock would create the folder; without a list there is nothing to do.
        if (!*listed) {
            continue;
        }
        if (auto removed = remover.remove_legacy_agent_keys(list); !removed) {
            return removed;
        }
    }
    return {};
}

}  // namespace zuvo::app::startup
