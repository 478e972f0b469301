#include "app/assembly/managed_state_table.hpp"

#include <array>
#include <memory>

#include "app/account/account_host.hpp"
#include "app/archive/archive_host.hpp"
#include "app/context/loopback_peer_trust.hpp"
#include "app/deep_links/deep_links.hpp"
#include "app/huddle_window/huddle_window.hpp"
#include "app/identity/identity_host.hpp"
#include "app/notifications/notifications.hpp"
#include "app/pairing/pairing_state.hpp"
#include "app/plugin_host/host_mcp_servers.hpp"
#include "app/plugin_host/host_processes.hpp"
#include "app/plugins/imports.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "app/relay/media/image_clipboard.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/relay/project_git/project_reads.hpp"
#include "app/relay_admin/admin_network.hpp"
#include "app/small_commands/keep_awake.hpp"
#include "app/startup/fatal_start_error.hpp"
#include "app/terminal/terminals.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::assembly {
namespace {

void create_image_clipboard(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<relay::media::ImageClipboard>());
}

void create_keep_awake(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<small_commands::KeepAwake>());
}

// The person's entry in the credential store, unread until the first identity operation.
void create_identity_host(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<identity::IdentityHost>(identity::make_identity_host()));
}

// Pairings count their limits on the steady clock and draw their keys from the system; a demo
// build also trusts its loopback relay.
void create_pairing(dispatch::ManagedStates& states, const StateInputs&) {
    auto pairing = std::make_shared<pairing::Pairing>();
    const std::string_view authority = context::built_in_test_authority_pem();
    pairing->environment = {std::make_shared<platform::SteadyClock>(),
                            std::make_shared<platform::SystemRandomSource>(),
                            authority.empty() ? std::nullopt : std::optional<std::string>(authority)};
    states.manage(std::move(pairing));
}

// The archive file below the application data folder, opened by the first archive request.
void create_archive_host(dispatch::ManagedStates& states, const StateInputs& inputs) {
    states.manage(std::make_shared<archive::ArchiveHost>(inputs.application_data));
}

void create_huddles(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<relay::huddle::Huddles>());
}

void create_huddle_window(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<huddle_window::HuddleWindow>());
}

void create_uploads(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<relay::media::Uploads>());
}

void create_imports(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<plugins::Imports>());
}

// The plugin profile, or why there is none; start-up goes on either way and the plugin commands
// answer the failure.
void create_plugin_manager(dispatch::ManagedStates& states, const StateInputs& inputs) {
    states.manage(std::make_shared<plugins::PluginManager>(
        plugins::make_plugin_manager_state(inputs.application_data)));
}

// The build's account service, if any; start-up ends when its HTTP client cannot be made.
void create_account_host(dispatch::ManagedStates& states, const StateInputs&) {
    auto host = account::new_account_host(
        account::built_in_account_host_settings(),
        std::make_shared<account::AccountSessionStore>(account::make_account_session_store()));
    if (!host) {
        startup::fatal_start_error(host.error(), {});
    }
    states.manage(std::make_shared<account::AccountHost>(std::move(*host)));
}

void create_terminals(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<terminal::Terminals>(terminal::terminal_backend_of_this_system()));
}

void create_host_processes(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<plugin_host::HostProcesses>());
}

void create_host_mcp_servers(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<plugin_host::HostMcpServers>());
}

void create_notifications(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<notifications::Notifications>());
}

// How staff calls reach a staff API's host: the system's name resolution, public addresses only;
// a demo build reaches its loopback staff API under the name it was built with.
void create_admin_network(dispatch::ManagedStates& states, const StateInputs&) {
    const std::string_view staff_host = context::built_in_test_staff_host();
    states.manage(std::make_shared<relay_admin::AdminNetwork>(
        staff_host.empty()
            ? relay_admin::program_admin_network()
            : relay_admin::admin_network_naming_loopback(
                  std::string(staff_host), std::string(context::built_in_test_authority_pem()))));
}

// Project reads keep the steady clock and trust only the system's certificates, and a demo build's
// git its loopback peers' authority too.
void create_project_reads(dispatch::ManagedStates& states, const StateInputs&) {
    relay::project_git::ProjectReadOptions options;
    if (const std::string_view file = context::built_in_test_authority_file(); !file.empty()) {
        options.test_authority = relay::project_git::GitTestAuthority{std::filesystem::path(file)};
    }
    states.manage(std::make_shared<relay::project_git::ProjectReads>(std::move(options)));
}

void create_deep_links(dispatch::ManagedStates& states, const StateInputs&) {
    states.manage(std::make_shared<deep_links::DeepLinks>());
}

// `Instance` is handed over by the start-up guard and registered only when the guard ran; the
// local media scheme is registered between `Uploads` and `Imports`.
constexpr std::array rows{
    ManagedStateRow{"Instance", StatePhase::StartUp},
    ManagedStateRow{"ImageClipboard", StatePhase::StartUp, &create_image_clipboard},
    ManagedStateRow{"KeepAwake", StatePhase::StartUp, &create_keep_awake},
    ManagedStateRow{"IdentityHost", StatePhase::StartUp, &create_identity_host},
    ManagedStateRow{"ArchiveHost", StatePhase::StartUp, &create_archive_host},
    ManagedStateRow{"Pairing", StatePhase::StartUp, &create_pairing},
    ManagedStateRow{"Huddles", StatePhase::StartUp, &create_huddles},
    ManagedStateRow{"HuddleWindow", StatePhase::StartUp, &create_huddle_window},
    ManagedStateRow{"Uploads", StatePhase::StartUp, &create_uploads},
    ManagedStateRow{"Imports", StatePhase::StartUp, &create_imports},
    ManagedStateRow{"Terminals", StatePhase::StartUp, &create_terminals},
    ManagedStateRow{"HostProcesses", StatePhase::StartUp, &create_host_processes},
    ManagedStateRow{"HostMcpServers", StatePhase::StartUp, &create_host_mcp_servers},
    ManagedStateRow{"AccountHost", StatePhase::StartUp, &create_account_host},
    ManagedStateRow{"Notifications", StatePhase::StartUp, &create_notifications},
    ManagedStateRow{"DeepLinks", StatePhase::StartUp, &create_deep_links},
    ManagedStateRow{"PluginManager", StatePhase::StartUp, &create_plugin_manager},
    ManagedStateRow{"AdminNetwork", StatePhase::StartUp, &create_admin_network},
    ManagedStateRow{"ProjectReads", StatePhase::StartUp, &create_project_reads},
    ManagedStateRow{"Spools", StatePhase::SetupStep},
    ManagedStateRow{"MediaStreamServer", StatePhase::SetupStep},
    ManagedStateRow{"AgentStorage", StatePhase::SetupStep},
    ManagedStateRow{"GoogleHost", StatePhase::SetupStep},
    ManagedStateRow{"AppAgentHost", StatePhase::SetupStep},
};

}  // namespace

std::span<const ManagedStateRow> managed_state_rows() {
    return rows;
}

void register_managed_states(dispatch::ManagedStates& states, StatePhase phase,
                             const StateOverrides& overrides, const StateInputs& inputs) {
    for (const ManagedStateRow& row : rows) {
        if (row.phase != phase) {
            continue;
        }
        if (const auto replaced = overrides.find(row.name); replaced != overrides.end()) {
            replaced->second(states);
        } else if (row.built()) {
            row.create(states, inputs);
        }
    }
}

}  // namespace zuvo::app::assembly
