/*
 * Checks the table of managed states from two sides. The first test sorts the rows by phase and
 * compares the names with two written-out lists, so both membership and order count. The second
 * registers the states into an empty container, one phase at a time, and looks up KeepAwake after
 * each step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/assembly/managed_state_table.hpp"
#include "app/dispatch/managed_states.hpp"
#include "app/small_commands/keep_awake.hpp"

namespace zuvo::app::assembly {
namespace {

using small_commands::KeepAwake;

TEST(ManagedStateTable, ListsEveryStateInRegistrationOrder) {
    std::vector<std::string_view> start_up;
    std::vector<std::string_view> setup_step;
    // Every row that is not StartUp lands in the set-up list, so a row of any further phase would
    // show up there as an extra name.
    for (const ManagedStateRow& row : managed_state_rows()) {
        (row.phase == StatePhase::StartUp ? start_up : setup_step).push_back(row.name);
    }
    const std::vector<std::string_view> expected_start_up = {
        "Instance",  "ImageClipboard", "KeepAwake",      "IdentityHost", "ArchiveHost",
        "Pairing",   "Huddles",        "HuddleWindow",   "Uploads",      "Imports",
        "Terminals", "HostProcesses",  "HostMcpServers", "AccountHost",  "Notifications",
        "DeepLinks", "PluginManager",  "AdminNetwork",   "ProjectReads"};
    const std::vector<std::string_view> expected_setup_step = {"Spools", "MediaStreamServer", "AgentStorage",
                                                               "GoogleHost", "AppAgentHost"};
    EXPECT_EQ(start_up, expected_start_up);
    EXPECT_EQ(setup_step, expected_setup_step);
}

TEST(ManagedStates, RegistersBuiltStatesOnceAndSharesThem) {
    dispatch::ManagedStates states;
    EXPECT_EQ(states.find<KeepAwake>(), nullptr);
    // KeepAwake is listed under StartUp, so registering the other phase must leave it absent.
    register_managed_states(states, StatePhase::SetupStep);
    EXPECT_EQ(states.find<KeepAwake>(), nullptr);
    register_managed_states(states, StatePhase::StartUp);
    const auto first = states.find<KeepAwake>();
    ASSERT_NE(first, nullptr);
    // The same pointer again: a lookup shares the registered object and does not build a second
    // one.
    EXPECT_EQ(states.find<KeepAwake>(), first);
    EXPECT_FALSE(first->held());
}

}  // namespace
}  // namespace zuvo::app::assembly
