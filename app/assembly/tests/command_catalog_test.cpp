/*
 * Pins down the command catalogue through totals, sampled entries and lookups. The dispatcher's
 * table says how a command runs and how it reports failure, while the interface's name list feeds
 * the window access table. The two lists differ in size, 153 against 161, so a name such as
 * notification_permission_state can be granted to a window and still have no dispatcher entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/assembly/command_catalog.hpp"
#include "app/context/window_access_table.hpp"
#include "app/dispatch/command_names.hpp"

namespace zuvo::app::assembly {
namespace {

using dispatch::browser_command_prefix;
using dispatch::DispatcherCommand;
using dispatch::Execution;
using dispatch::FailureForm;
using dispatch::find_command;

TEST(CommandCatalog, KnowsEveryDispatcherNameWithHowItRuns) {
    const auto table = dispatcher_commands();
    // The totals change with the catalogue: 30 synchronous entries out of 153 leave 123 that run
    // otherwise.
    EXPECT_EQ(table.size(), 153u);
    EXPECT_EQ(std::ranges::count(table, Execution::Synchronous, &DispatcherCommand::execution), 30);
    // Collecting the distinct name lengths catches a misspelt or dropped name that leaves the
    // total intact. The lengths run from 10 to 25 without a gap, with 8, 27, 28, 29 and 43
    // besides; 9 and 26 do not occur.
    std::set<std::size_t> lengths;
    for (const DispatcherCommand& command : table) {
        lengths.insert(command.name.size());
        EXPECT_FALSE(command.name.starts_with(browser_command_prefix));
    }
    std::set<std::size_t> expected_lengths{8, 27, 28, 29, 43};
    for (std::size_t length = 10; length <= 25; ++length) {
        expected_lengths.insert(length);
    }
    EXPECT_EQ(lengths, expected_lengths);

    // The lookup result is dereferenced unchecked, so the names passed here must exist in the
    // table.
    const auto execution_of = [&](std::string_view name) { return find_command(table, name)->execution; };
    EXPECT_EQ(execution_of("pairing_start"), Execution::Synchronous);
    EXPECT_EQ(execution_of("huddle_window_watch"), Execution::Synchronous);
    EXPECT_EQ(execution_of("plugin_host_mcp_reply"), Execution::Synchronous);
    EXPECT_EQ(execution_of("huddle_window_open"), Execution::Asynchronous);
    EXPECT_EQ(execution_of("legacy_communities"), Execution::Asynchronous);
    EXPECT_EQ(find_command(table, "sign_out")->failure_form, FailureForm::MessageObject);
    EXPECT_EQ(std::ranges::count(table, FailureForm::MessageObject, &DispatcherCommand::failure_form), 1);
}

TEST(CommandCatalog, InterfaceNamesAreTheAccessTablesApplicationCommands) {
    const auto names = interface_command_names();
    EXPECT_EQ(names.size(), 161u);
    EXPECT_TRUE(std::ranges::is_sorted(names));
    // Because the list is sorted, equal names would be neighbours, so finding no equal pair proves
    // there are no duplicates.
    EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
    const auto access = context::build_window_access_table(interface_command_names());
    for (std::string_view name : names) {
        EXPECT_TRUE(access.allowed.contains(name)) << name;
    }
}

TEST(CommandCatalog, MatchesNamesExactly) {
    const auto table = dispatcher_commands();
    const std::string longest = "identity_prepare_remote_agent_authorization";
    ASSERT_EQ(longest.size(), 43u);
    struct Case {
        std::string name;
        bool found;
    };
    // Near misses around real names: one character more or less, another case, a trailing space.
    // The last entry gives its length explicitly, so the NUL counts as a ninth character and must
    // prevent a match with the eight of sign_out.
    const Case cases[] = {
        {"sign_out", true},
        {longest, true},
        {longest + "s", false},
        {"Sign_out", false},
        {"sign_out ", false},
        {"sign_ou", false},
        {"sign_out_", false},
        {"notification_permission_state", false},
        {"request_notification_access", false},
        {"browser_status", false},
        {"", false},
        {std::string("sign_out\0", 9), false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(find_command(table, entry.name) != nullptr, entry.found) << entry.name;
    }
}

}  // namespace
}  // namespace zuvo::app::assembly
