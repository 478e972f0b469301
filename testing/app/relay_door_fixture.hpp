/*
 * Supplies the command table for tests that reach relay commands by name through a dispatcher. The
 * base fixture asks for the table through the virtual command_table(), and this class answers with
 * its own list in place of the base's. A command that is not in the list cannot be called from
 * these tests, so a new one needs an entry here.
 */
#pragma once

#include <array>
#include <span>

#include "app/relay/kits/kit_commands.hpp"
#include "app/relay/pass_through/relay_http_command.hpp"
#include "app/relay/projects/project_commands.hpp"
#include "testing/app/channel_command_fixture.hpp"

namespace zuvo::testing {

// The kit commands, the relay's general door and the project commands on a dispatcher, beside
// the channel commands, with the signed-in identity and the loopback relay of ChannelCommandTest.
class RelayDoorTest : public ChannelCommandTest {
protected:
    // The span only views the table, which is sound because `door_table` is static and outlives
    // each fixture object.
    std::span<const app::dispatch::DispatcherCommand> command_table() const override { return door_table; }

    // The override replaces the inherited table, so the channel commands relay_channel_sign and
    // relay_sign are listed again here. Each entry is asynchronous and so leaves the third field
    // null and puts its function in the fourth. The entries are in name order.
    static constexpr std::array door_table = {
        app::dispatch::DispatcherCommand{"relay_channel_sign", app::dispatch::Execution::Asynchronous,
                                         nullptr, &app::relay::channels::relay_channel_sign},
        app::dispatch::DispatcherCommand{"relay_git_authorization", app::dispatch::Execution::Asynchronous,
                                         nullptr, &app::relay::projects::relay_git_authorization},
        app::dispatch::DispatcherCommand{"relay_http", app::dispatch::Execution::Asynchronous, nullptr,
                                         &app::relay::pass_through::relay_http},
        app::dispatch::DispatcherCommand{"relay_kit_decode", app::dispatch::Execution::Asynchronous, nullptr,
                                         &app::relay::kits::relay_kit_decode},
        app::dispatch::DispatcherCommand{"relay_kit_prepare", app::dispatch::Execution::Asynchronous, nullptr,
                                         &app::relay::kits::relay_kit_prepare},
        app::dispatch::DispatcherCommand{"relay_kit_sign", app::dispatch::Execution::Asynchronous, nullptr,
                                         &app::relay::kits::relay_kit_sign},
        app::dispatch::DispatcherCommand{"relay_sign", app::dispatch::Execution::Asynchronous, nullptr,
                                         &app::relay::channels::relay_sign},
        app::dispatch::DispatcherCommand{"relay_workflow_runs", app::dispatch::Execution::Asynchronous,
                                         nullptr, &app::relay::projects::relay_workflow_runs},
    };
};

}  // namespace zuvo::testing
