/*
 * Builds the agent storage paths from base folders that may be unknown; a missing application data
 * folder is reported before a missing roaming folder. For the development build,
 * legacy_agents_folder looks at the disk, so the answer can change once the older folder is
 * renamed.
 */
#include "app/startup/agent_storage.hpp"

#include "app/startup/legacy_storage.hpp"

namespace zuvo::app::startup {

std::expected<AgentStorageFolders, std::string> resolve_agent_storage_folders(
    std::string_view running_identifier, const std::optional<std::filesystem::path>& application_data_folder,
    const std::optional<std::filesystem::path>& roaming_folder) {
    if (!application_data_folder) {
        return std::unexpected(std::string(local_agent_storage_unresolved_text));
    }
    if (!roaming_folder) {
        return std::unexpected(std::string(legacy_library_unresolved_text));
    }
    return AgentStorageFolders{
        .local_agent_storage = legacy_agents_folder(running_identifier, *application_data_folder),
        .agent_controller = *application_data_folder / "agent-controller",
        .legacy_library = *roaming_folder,
    };
}

}  // namespace zuvo::app::startup
