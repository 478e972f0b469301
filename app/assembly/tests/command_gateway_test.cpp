/*
 * Follows a call through the two layers that decide its fate. The gateway first checks the
 * caller's web view, origin and plugin frame against the access table, then passes the call to the
 * shell or to the dispatcher. The dispatcher in turn offers names with the browser prefix to a
 * separate handler and reports whether somebody took the call. A recording page stands at the end
 * of each call, so the tests can count and compare the answers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/assembly/command_catalog.hpp"
#include "app/context/window_access_table.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/small_commands/keep_awake.hpp"
#include "testing/app/dispatcher_fixture.hpp"

namespace zuvo::app::assembly {
namespace {

using nlohmann::json;
using testing::DispatcherTest;
using testing::make_call;
using testing::RecordingPage;

TEST_F(DispatcherTest, LeavesUnhandledCallsWithTheCaller) {
    // Records which names are offered to the browser handler; accepting just browser_status shows
    // that its return value decides the outcome.
    std::vector<std::string> seen_by_browser;
    auto commands = dispatcher(dispatcher_commands(), [&](platform::shell::IpcCall& call) {
        seen_by_browser.push_back(call.message.command);
        return call.message.command == "browser_status";
    });
    // The bare prefix "browser_" is offered and declined, whereas "browser" lacks the underscore
    // and is not offered at all.
    for (const auto& [name, handled] :
         {std::pair{"browser_", false}, std::pair{"browser_status", true}, std::pair{"browser", false},
          std::pair{"notification_permission_state", false}}) {
        auto page = std::make_shared<RecordingPage>();
        auto call = make_call(name, json::object(), page);
        EXPECT_EQ(commands.route_invoke(call), handled) << name;
        // A declined call must come back intact, with its command and page still in place, because
        // the caller has yet to answer it.
        if (!handled) {
            EXPECT_EQ(call.message.command, name);
            EXPECT_NE(call.page, nullptr);
        }
        // Routing adds no answer of its own, neither for a declined call nor for one the handler
        // accepted.
        EXPECT_TRUE(page->answers().empty());
    }
    EXPECT_EQ(seen_by_browser, (std::vector<std::string>{"browser_", "browser_status"}));
}

TEST_F(DispatcherTest, GatewayChecksAccessBeforeAnythingRunsAndHandsScopesToTheShell) {
    // The state is registered before any call arrives, since one of the cases below gets through
    // to keep_awake_set.
    m_states->manage(std::make_shared<small_commands::KeepAwake>());
    auto commands = dispatcher(dispatcher_commands());
    const context::AccessTable access = context::build_window_access_table(interface_command_names());
    dispatch::CommandGateway gateway(access, commands, m_shell);
    struct Case {
        std::string command;
        std::string webview;
        platform::shell::PageOrigin origin;
        json payload;
        json answer;
        // The capability of the plugin frame that calls, for a call from one.
        std::optional<std::string> frame = std::nullopt;
    };
    // The first four cases send the same command and payload and vary just the caller: a remote
    // origin, the wrong web view and a plugin frame are each refused, and the local main page gets
    // null. The two "not found" cases pass the access check first, which is why their text differs
    // from a refusal.
    const std::vector<Case> cases = {
        {"keep_awake_set",
         "main",
         platform::shell::PageOrigin::Remote,
         {{"hold", false}},
         "Command keep_awake_set not allowed by ACL"},
        {"keep_awake_set",
         "huddle",
         platform::shell::PageOrigin::Local,
         {{"hold", false}},
         "Command keep_awake_set not allowed by ACL"},
        {"keep_awake_set", "main", platform::shell::PageOrigin::Local, {{"hold", false}}, nullptr},
        {"keep_awake_set",
         "main",
         platform::shell::PageOrigin::Local,
         {{"hold", false}},
         "Command keep_awake_set not allowed by ACL",
         "a plugin frame"},
        {"notification_permission_state", "main", platform::shell::PageOrigin::Local, json::object(),
         "Command notification_permission_state not found"},
        {"browser_status", "main", platform::shell::PageOrigin::Local, json::object(),
         "Command browser_status not found"},
        {std::string(platform::shell::operation::open_url), "huddle", platform::shell::PageOrigin::Local,
         json::object(), "shell operation"},
    };
    for (const Case& entry : cases) {
        // The test keeps its own share of the page, because the call that carries the other one is
        // moved into the gateway.
        auto page = std::make_shared<RecordingPage>();
        auto call = make_call(entry.command, entry.payload, page, entry.webview);
        call.message.origin = entry.origin;
        call.message.plugin_frame = entry.frame;
        gateway.receive(std::move(call));
        const auto answers = page->answers();
        // Exactly one answer is required, so a null result is told apart from a call that was left
        // unanswered.
        ASSERT_EQ(answers.size(), 1u) << entry.command;
        EXPECT_EQ(answers[0].value, entry.answer) << entry.command << " from " << entry.webview;
    }
    // The recorded values come from the single shell operation among the cases. They are the URL
    // patterns of the scope granted to the huddle web view, handed over with the call, and refused
    // calls add nothing.
    EXPECT_EQ(m_shell.shell_operation_values,
              (std::vector<json>{{{"url", "https://*"}}, {{"url", "http://*"}}}));
}

}  // namespace
}  // namespace zuvo::app::assembly
