/*
 * Runs the services' start-up steps in a fixed order and works out the folders they are given. A
 * folder that cannot be resolved does not stop the sequence: the text of the failure travels in
 * the expected value to the service that would have used the folder. The agent folders are
 * resolved once, and both the managed agent state and the agent host's files are derived from that
 * one result.
 */
#include "app/startup/setup_step.hpp"

#include <iostream>
#include <memory>

#include "app/startup/legacy_storage.hpp"
#include "platform/known_folders.hpp"

namespace zuvo::app::startup {

namespace {

// The reason a folder is unknown is dropped here, so callers see only that it is absent.
std::optional<std::filesystem::path> known(platform::KnownFolder folder) {
    auto path = platform::known_folder(folder);
    return path ? std::optional(std::move(*path)) : std::nullopt;
}

// Passes an error on unchanged and calls `pick` only on success. Callers have to name `Value`
// themselves, because it cannot be deduced from a lambda given for a std::function parameter.
template <typename Value>
std::expected<std::filesystem::path, std::string> folder_or_text(
    const std::expected<Value, std::string>& folders,
    const std::function<std::filesystem::path(const Value&)>& pick) {
    if (!folders) {
        return std::unexpected(folders.error());
    }
    return pick(*folders);
}

}  // namespace

SetupFolders current_setup_folders(std::string_view running_identifier) {
    SetupFolders folders{.running_identifier = std::string(running_identifier)};
    folders.roaming = known(platform::KnownFolder::RoamingData);
    if (folders.roaming) {
        folders.application_data = *folders.roaming / running_identifier;
    }
    // Looked up independently of the roaming folder, so either path can be absent while the other
    // is set.
    if (auto cache = known(platform::KnownFolder::Cache)) {
        folders.application_cache = *cache / running_identifier;
    }
    return folders;
}

void setup_application(dispatch::ManagedStates& states, const SetupFolders& folders,
                       const SetupServices& services) {
    if (services.restore_main_window_geometry) {
        if (const auto restored = services.restore_main_window_geometry(); !restored) {
            std::cerr << "Could not restore Zuvo window: " << restored.error() << "\n";
        }
    }
    if (services.read_launch_deep_link) {
        services.read_launch_deep_link();
    }

    // Starts out as the failure text and becomes a path only when the cache folder is known. The
    // spool step is therefore called in both cases and learns from the value which one it is.
    std::expected<std::filesystem::path, std::string> spool_folder =
        std::unexpected(std::string(spool_storage_unavailable_text));
    if (folders.application_cache) {
        spool_folder = *folders.application_cache / "upload-spools";
    }
    if (services.start_upload_spools) {
        services.start_upload_spools(spool_folder);
    }
    if (services.start_upload_service) {
        services.start_upload_service();
    }
    if (services.start_media_stream_server) {
        if (const auto started = services.start_media_stream_server(); !started) {
            std::cerr << "Could not start the media listener: " << started.error() << "\n";
        }
    }

    const auto agent_folders =
        resolve_agent_storage_folders(folders.running_identifier, folders.application_data, folders.roaming);
    const auto state_root = folder_or_text<AgentStorageFolders>(
        agent_folders, [](const AgentStorageFolders& found) { return found.local_agent_storage / "state"; });
    // Registered even when the root holds an error, and whichever services are present, so the
    // failure stays inside this state.
    states.manage(std::make_shared<AgentStorage>(AgentStorage{.root = state_root}));

    if (services.new_google_host) {
        services.new_google_host(state_root);
    }
    // The three paths are picked from the same result, so if resolving the agent folders failed,
    // each of them carries the same text.
    if (services.upgrade_saved_agent_identities) {
        services.upgrade_saved_agent_identities(AgentHostFiles{
            .identities_file = folder_or_text<AgentStorageFolders>(agent_folders,
                                                                   [](const AgentStorageFolders& found) {
                                                                       return found.local_agent_storage /
                                                                              "identities.json";
                                                                   }),
            .agents_file = folder_or_text<AgentStorageFolders>(
                agent_folders,
                [](const AgentStorageFolders& found) { return found.agent_controller / "agents.json"; }),
            .legacy_library = folder_or_text<AgentStorageFolders>(
                agent_folders, [](const AgentStorageFolders& found) { return found.legacy_library; }),
            .no_legacy = folders.running_identifier == no_legacy_identifier(),
        });
    }
}

}  // namespace zuvo::app::startup
