#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/context/application_context.hpp"
#include "app/dispatch/managed_states.hpp"
#include "app/startup/fatal_start_error.hpp"
#include "app/startup/instance.hpp"
#include "app/startup/setup_step.hpp"
#include "app/startup/sign_out_reconciliation.hpp"
#include "app/startup/start_up_guard.hpp"

namespace zuvo::app::startup {

inline constexpr std::string_view native_mcp_variable = "ZUVO_NATIVE_MCP_PORT";
inline constexpr std::string_view native_mcp_refusal_text =
    "Cannot enable native MCP: native MCP needs a macOS debug build with the native-mcp build feature.";

// What start-up hands to the window shell's part of the sequence once the guard has run.
struct StartUpHandOver {
    // Absent when the user's folders could not be resolved and the guard did not run.
    std::shared_ptr<Instance> instance;
    SetupFolders setup_folders;
    // The local data folder that the erase removes; absent like `instance`.
    std::optional<std::filesystem::path> local_data_folder;

    // The first of the managed states: `Instance`, when the guard handed one over.
    void register_start_up_states(dispatch::ManagedStates& states) const;
};

// The window shell's side of the program: its error dialog (empty without a display) and the
// rest of start-up, which builds the shell, registers the states, runs the event loop and
// gives the exit status.
struct ApplicationShell {
    // Every command the interface may call, for the context's permissions and access table.
    std::span<const std::string_view> command_names;
    ErrorDialog show_error;
    std::function<int(const context::ApplicationContext&, const StartUpHandOver&)> run;
};

// Deletes the person's identity entry from the operating system's credential store.
std::expected<void, std::string> delete_stored_identity_entry();

// What the process brings besides the shell; tests replace the waits.
struct StartUpSettings {
    StartUpGuardOptions guard = default_start_up_guard_options();
    IdentityEntryRemover delete_identity_entry = delete_stored_identity_entry;
};

// The body of the program: the built-in context, the environment check, the storage locations,
// the start-up guard and the reconciliation, then the shell. Ends the process.
[[noreturn]] void run_application(const ApplicationShell& shell, const StartUpSettings& settings = {});

}  // namespace zuvo::app::startup
