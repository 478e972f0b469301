#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/dispatch/managed_states.hpp"
#include "app/records/fixed_failure_texts.hpp"
#include "app/startup/agent_storage.hpp"

namespace zuvo::app::startup {

using records::spool_storage_unavailable_text;

// The folders the setup step works in, as the window shell's path resolver gives them.
struct SetupFolders {
    std::string running_identifier;
    // The roaming folder joined with the identifier of the running build.
    std::optional<std::filesystem::path> application_data{};
    // The cache folder joined with the identifier of the running build.
    std::optional<std::filesystem::path> application_cache{};
    std::optional<std::filesystem::path> roaming{};
};

// The folders for the identifier, from the platform's known folders.
SetupFolders current_setup_folders(std::string_view running_identifier);

// What the hosted agents' host is built from.
struct AgentHostFiles {
    std::expected<std::filesystem::path, std::string> identities_file;
    std::expected<std::filesystem::path, std::string> agents_file;
    std::expected<std::filesystem::path, std::string> legacy_library;
    bool no_legacy = false;
};

// The steps of services that the setup step starts. Each is filled in by its service when that
// service is part of the program, and registers its own managed state; a step left empty
// belongs to a service this build does not have, and is skipped.
struct SetupServices {
    // Restores the main window's saved geometry; empty when there is no main window.
    std::function<std::expected<void, std::string>()> restore_main_window_geometry;
    std::function<void()> read_launch_deep_link;
    // Registers `Spools` with the spool folder, or with the text of why there is none.
    std::function<void(const std::expected<std::filesystem::path, std::string>&)> start_upload_spools;
    // Starts the task that services uploads and spools every 15 seconds.
    std::function<void()> start_upload_service;
    // Registers `MediaStreamServer` when the server starts.
    std::function<std::expected<void, std::string>()> start_media_stream_server;
    // Registers `GoogleHost` with its copy of the agent state store root.
    std::function<void(const std::expected<std::filesystem::path, std::string>&)> new_google_host;
    // Registers `AppAgentHost`.
    std::function<void(const AgentHostFiles&)> upgrade_saved_agent_identities;
};

// Runs once on the main thread when the event loop is first ready. Nothing in it fails the
// application: failures go to standard error or stay inside the state they concern.
void setup_application(dispatch::ManagedStates& states, const SetupFolders& folders,
                       const SetupServices& services);

}  // namespace zuvo::app::startup
