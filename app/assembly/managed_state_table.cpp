#include "app/assembly/managed_state_table.hpp"

#include <array>
#include <memory>

#include "app/deep_links/deep_links.hpp"
#include "app/identity/identity_host.hpp"
#include "app/notifications/notifications.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/small_commands/keep_awake.hpp"

namespace zuvo::app::assembly {
namespace {

void create_keep_awake(dispatch::ManagedStates& states) {
    states.manage(std::make_shared<small_commands::KeepAwake>());
}

// The person's entry in the credential store, unread until the first identity operation.
void create_identity_host(dispatch::ManagedStates& states) {
    states.manage(std::make_shared<identity::IdentityHost>(identity::make_identity_host()));
}

void create_uploads(dispatch::ManagedStates& states) {
    states.manage(std::make_shared<relay::media::Uploads>());
}

void create_notifications(dispatch::ManagedStates& states) {
    states.manage(std::make_shared<notifications::Notifications>());
}

void create_deep_links(dispatch::ManagedStates& states) {
    states.manage(std::make_shared<deep_links::DeepLinks>());
}

// `Instance` is handed over by the start-up guard and registered only when the guard ran; the
// local media scheme is registered between `Uploads` and `Imports`.
constexpr std::array rows{
    ManagedStateRow{"Instance", StatePhase::StartUp},
    ManagedStateRow{"ImageClipboard", StatePhase::StartUp},
    ManagedStateRow{"KeepAwake", StatePhase::StartUp, &create_keep_awake},
    ManagedStateRow{"IdentityHost", StatePhase::StartUp, &create_identity_host},
    ManagedStateRow{"ArchiveHost", StatePhase::StartUp},
    ManagedStateRow{"Pairing", StatePhase::StartUp},
    ManagedStateRow{"Huddles", StatePhase::StartUp},
    ManagedStateRow{"HuddleWindow", StatePhase::StartUp},
    ManagedStateRow{"Uploads", StatePhase::StartUp, &create_uploads},
    ManagedStateRow{"Imports", StatePhase::StartUp},
    ManagedStateRow{"Terminals", StatePhase::StartUp},
    ManagedStateRow{"HostProcesses", StatePhase::StartUp},
    ManagedStateRow{"HostMcpServers", StatePhase::StartUp},
    ManagedStateRow{"AccountHost", StatePhase::StartUp},
    ManagedStateRow{"Notifications", StatePhase::StartUp, &create_notifications},
    ManagedStateRow{"DeepLinks", StatePhase::StartUp, &create_deep_links},
    ManagedStateRow{"PluginManager", StatePhase::StartUp},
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

void register_managed_states(dispatch::ManagedStates& states, StatePhase phase) {
    for (const ManagedStateRow& row : rows) {
        if (row.phase == phase && row.built()) {
            row.create(states);
        }
    }
}

}  // namespace zuvo::app::assembly
