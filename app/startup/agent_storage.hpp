#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zuvo::app::startup {

inline constexpr std::string_view local_agent_storage_unresolved_text =
    "Could not resolve local agent storage";
inline constexpr std::string_view legacy_library_unresolved_text =
    "Could not resolve legacy library directory";

// The managed state that roots the agent state store: the folder "state" of the local agent
// storage folder, or the text of why that folder could not be resolved.
struct AgentStorage {
    std::expected<std::filesystem::path, std::string> root;
};

// The folders the hosted agents' storage lives in.
struct AgentStorageFolders {
    std::filesystem::path local_agent_storage;
    std::filesystem::path agent_controller;
    std::filesystem::path legacy_library;
};

// From the application data folder (roaming folder + identifier of the running build) and the
// roaming folder itself; either may be unknown.
std::expected<AgentStorageFolders, std::string> resolve_agent_storage_folders(
    std::string_view running_identifier, const std::optional<std::filesystem::path>& application_data_folder,
    const std::optional<std::filesystem::path>& roaming_folder);

}  // namespace zuvo::app::startup
