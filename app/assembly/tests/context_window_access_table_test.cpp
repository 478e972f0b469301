/*
 * Checks the table that decides which web view may call which command. The table is built from the
 * interface's command names and also covers the shell's operations; each entry lists grants, and a
 * grant names one web view label, an origin and possibly a scope. A call goes ahead if at least
 * one grant matches the caller and no denial does. The tests count the grants, sample them, put
 * concrete callers to the table and finally try the label patterns on their own.
 */
#include <gtest/gtest.h>

#include <map>
#include "app/assembly/command_catalog.hpp"

#include "app/context/window_access_table.hpp"

namespace zuvo::app::context {
namespace {

using platform::shell::PageOrigin;

TEST(WindowAccessTable, CountsOfEntriesGrantsAndCallers) {
    const AccessTable table = build_window_access_table(assembly::interface_command_names());
    EXPECT_TRUE(table.app_commands_checked);
    // The 161 interface commands and the shell's operations together; the 11 operations make up
    // the difference.
    EXPECT_EQ(table.allowed.size(), 172u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.shared_scopes.empty());

    std::size_t grants = 0;
    std::map<std::string, std::size_t> commands_by_label;
    std::map<std::string, std::size_t> grants_by_label;
    for (const auto& [command, entries] : table.allowed) {
        grants += entries.size();
        // Collapses repeated labels within one command, so that a command granted twice to the
        // same web view counts once as a command but twice as a grant.
        std::map<std::string, bool> labels;
        for (const AccessGrant& grant : entries) {
            EXPECT_EQ(grant.origin, GrantOrigin::Local);
            EXPECT_TRUE(grant.window_labels.empty());
            // Asserted before front() is used, and it also guarantees that each grant counts
            // towards one label.
            ASSERT_EQ(grant.webview_labels.size(), 1u) << command;
            ++grants_by_label[grant.webview_labels.front()];
            labels[grant.webview_labels.front()] = true;
        }
        for (const auto& [label, granted] : labels) {
            commands_by_label[label] += granted ? 1 : 0;
        }
    }
    // 171 grants for main and 5 for huddle add up to 176.
    EXPECT_EQ(grants, 176u);
    // One fewer than main's grants, because window_close is granted to main twice. With 170
    // commands for main and 5 for huddle but 172 in total, three commands are shared by both web
    // views.
    EXPECT_EQ(commands_by_label["main"], 170u);
    EXPECT_EQ(grants_by_label["main"], 171u);
    EXPECT_EQ(commands_by_label["huddle"], 5u);
    EXPECT_EQ(commands_by_label.size(), 2u);
}

TEST(WindowAccessTable, SampleEntriesAndTheOpenerScopes) {
    const AccessTable table = build_window_access_table(assembly::interface_command_names());
    // The command must be in the table, since the search result is dereferenced without a check.
    // Labels come back in the order of the grants, repeats included.
    const auto labels_of = [&](std::string_view command) {
        std::vector<std::string> labels;
        for (const AccessGrant& grant : table.allowed.find(command)->second) {
            labels.push_back(grant.webview_labels.front());
        }
        return labels;
    };
    using Labels = std::vector<std::string>;
    EXPECT_EQ(labels_of("account_accept"), (Labels{"main"}));
    EXPECT_EQ(labels_of("huddle_diagnostic"), (Labels{"huddle", "main"}));
    EXPECT_EQ(labels_of("media_download"), (Labels{"huddle", "main"}));
    EXPECT_EQ(labels_of("huddle_window_action"), (Labels{"huddle"}));
    EXPECT_EQ(labels_of("huddle_window_watch"), (Labels{"huddle"}));
    EXPECT_EQ(labels_of("notification_permission_state"), (Labels{"main"}));
    EXPECT_EQ(labels_of(platform::shell::operation::window_close), (Labels{"main", "main"}));
    EXPECT_EQ(labels_of(platform::shell::operation::open_url), (Labels{"huddle", "main"}));

    const auto& opener = table.allowed.find(platform::shell::operation::open_url)->second;
    // Each web view's grant refers to its own scope by number, huddle's to 1 and main's to 2, so
    // the order of the grants matters here. Both scopes hold the same two URL patterns.
    EXPECT_EQ(opener[0].scope, 1u);
    EXPECT_EQ(opener[1].scope, 2u);
    ASSERT_EQ(table.scopes.size(), 2u);
    for (const auto& [number, scope] : table.scopes) {
        EXPECT_EQ(scope.allowed_values,
                  (std::vector<nlohmann::json>{{{"url", "https://*"}}, {{"url", "http://*"}}}));
        EXPECT_TRUE(scope.denied_values.empty());
    }
    EXPECT_EQ(table.allowed.begin()->first, "account_accept");
}

TEST(WindowAccessTable, DecidesCallsByWebViewLabelAndOrigin) {
    const AccessTable table = build_window_access_table(assembly::interface_command_names());
    struct Case {
        std::string_view command;
        std::string_view webview;
        std::string_view window;
        PageOrigin origin;
        // How many grants should match the call; zero means it is refused.
        std::size_t grants;
    };
    // Refusals come from the wrong web view, a remote origin, or a name that differs by case or a
    // suffix. The browser-1 case sits in the main window and is still refused, so the grant
    // follows the web view's label and not the window's. window_close yields 2 because both of
    // main's grants match.
    const Case cases[] = {
        {"huddle_window_update", "huddle", "huddle", PageOrigin::Local, 0},
        {"huddle_window_open", "huddle", "huddle", PageOrigin::Local, 0},
        {"file_download", "huddle", "huddle", PageOrigin::Local, 0},
        {"huddle_window_action", "main", "main", PageOrigin::Local, 0},
        {"huddle_window_watch", "main", "main", PageOrigin::Local, 0},
        {"huddle_window_watch", "huddle", "huddle", PageOrigin::Local, 1},
        {"huddle_diagnostic", "huddle", "huddle", PageOrigin::Local, 1},
        {"media_download", "main", "main", PageOrigin::Local, 1},
        {"relay_http", "main", "main", PageOrigin::Remote, 0},
        {"relay_http", "browser-1", "main", PageOrigin::Local, 0},
        {"relay_http", "main", "main", PageOrigin::Local, 1},
        {"notification_permission_state", "main", "main", PageOrigin::Local, 1},
        {"relay_http_extra", "main", "main", PageOrigin::Local, 0},
        {"Relay_http", "main", "main", PageOrigin::Local, 0},
        {platform::shell::operation::window_close, "main", "main", PageOrigin::Local, 2},
        {platform::shell::operation::window_minimize, "huddle", "huddle", PageOrigin::Local, 0},
        {platform::shell::operation::update_check, "huddle", "huddle", PageOrigin::Local, 0},
        {platform::shell::operation::open_url, "huddle", "huddle", PageOrigin::Local, 1},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(
            matching_grants(table, entry.command, Caller{entry.webview, entry.window, entry.origin}).size(),
            entry.grants)
            << entry.command << " from " << entry.webview;
    }
}

TEST(WindowAccessTable, ADenialRefusesWhateverIsAllowed) {
    AccessTable table = build_window_access_table(assembly::interface_command_names());
    AccessGrant denial;
    // This denial names windows instead of web views, and the pattern "*" covers whichever window
    // the caller is in.
    denial.window_labels.emplace_back("*");
    table.denied.emplace("relay_http", std::vector{denial});
    // The matching grant for relay_http is still in the table, yet the result is empty; relay_sign
    // keeps its one grant, so a denial reaches no further than its own command.
    EXPECT_TRUE(matching_grants(table, "relay_http", Caller{"main", "main", PageOrigin::Local}).empty());
    EXPECT_EQ(matching_grants(table, "relay_sign", Caller{"main", "main", PageOrigin::Local}).size(), 1u);
}

TEST(LabelPattern, MatchesTheWholeLabel) {
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    // A star stands for any run of characters, including none, and a question mark for exactly
    // one. For a*b*c against aXbYbZc the stars can take X and YbZ; without the final c, aXbYbZ
    // leaves the pattern's last letter unmatched.
    const Case cases[] = {
        {"main", "main", true},           {"main", "mainx", false},
        {"main", "mai", false},           {"*", "", true},
        {"browser-*", "browser-1", true}, {"browser-*", "main", false},
        {"m?in", "main", true},           {"*-view", "child-view", true},
        {"a*b*c", "aXbYbZc", true},       {"a*b*c", "aXbYbZ", false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(matches_label_pattern(entry.pattern, entry.label), entry.matches)
            << entry.pattern << " / " << entry.label;
    }
}

}  // namespace
}  // namespace zuvo::app::context
