#include "app/startup/run_application.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include "app/identity/identity_credential.hpp"
#include "app/identity/secure_store.hpp"
#include "app/startup/storage_locations.hpp"
#include "platform/environment.hpp"
#include "platform/large_stack_thread.hpp"

namespace zuvo::app::startup {

namespace {

// Internal expectations that fail end the process at once with status 101.
[[noreturn]] void stop_on_broken_expectation(const std::string& message) {
    std::cerr << message << "\n" << std::flush;
    std::_Exit(101);
}

// The context is built on a thread of its own with a large stack, and start-up waits for it.
context::ApplicationContext build_application_context(std::span<const std::string_view> command_names) {
    constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
    std::optional<context::ApplicationContext> built;
    std::string failure;
    const auto ran = platform::run_on_thread_with_stack(context_stack_bytes, "zuvo-context", [&] {
        try {
            built = context::generate_app_context(command_names);
        } catch (const std::exception& caught) {
            failure = caught.what();
        }
    });
    if (!ran) {
        stop_on_broken_expectation("unable to create thread with 8MiB stack: " + ran.error());
    }
    if (!built) {
        stop_on_broken_expectation("the generated application context failed during creation: " + failure);
    }
    return std::move(*built);
}

// Runs the guard and the reconciliation; nothing when the user's folders are unknown. Their
// errors end the process through the fatal report.
std::shared_ptr<Instance> guard_instance(const std::optional<StorageLocations>& locations,
                                         const StartUpSettings& settings, const ErrorDialog& dialog) {
    if (!locations) {
        return nullptr;
    }
    auto instance = start_up_guard(*locations, settings.guard);
    if (!instance) {
        fatal_start_error(instance.error(), dialog);
    }
    if (auto reconciled = reconcile_finished_sign_outs(**instance, settings.delete_identity_entry);
        !reconciled) {
        instance->reset();
        fatal_start_error(reconciled.error(), dialog);
    }
    return std::move(*instance);
}

}  // namespace

std::expected<void, std::string> delete_stored_identity_entry() {
    identity::StoredIdentityCredentialEntry entry(identity::make_os_secure_store());
    return entry.delete_human_identity_entry();
}

void StartUpHandOver::register_start_up_states(dispatch::ManagedStates& states) const {
    if (instance) {
        states.manage(instance);
    }
}

void run_application(const ApplicationShell& shell, const StartUpSettings& settings) {
    const context::ApplicationContext context = build_application_context(shell.command_names);

    // Presence alone counts, an empty value included; the developer viewer setting is read with
    // it and only used by the sign-out.
    const auto native_mcp_port = platform::environment_variable(std::string(native_mcp_variable));
    if (native_mcp_port) {
        std::cerr << native_mcp_refusal_text << "\n" << std::flush;
        std::_Exit(1);
    }

    const auto locations = resolve_storage_locations(context.identifier, current_user_folders());
    StartUpHandOver hand_over{
        .instance = guard_instance(locations, settings, shell.show_error),
        .setup_folders = current_setup_folders(context.identifier),
        .local_data_folder = locations && !locations->local_data_folders.empty()
                                 ? std::optional(locations->local_data_folders.front())
                                 : std::nullopt,
    };

    const int status = shell.run(context, hand_over);
    std::cout.flush();
    std::exit(status);
}

}  // namespace zuvo::app::startup
