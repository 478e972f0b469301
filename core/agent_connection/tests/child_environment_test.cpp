/*
 * Checks the environment built for a child process, first as a map and then through a real child.
 * The first test works on a fixed map with names that nearly match the dropped prefixes. The
 * second plants variables in its own process, starts `env` with the built environment, parses what
 * it prints back into a map and compares the two, then has a Node script read the connection text.
 */
#include "core/agent_connection/child_environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "testing/child_process.hpp"
#include "testing/node_judge.hpp"
#include "testing/process_environment.hpp"

namespace zuvo::agent_connection {
namespace {

TEST(ChildEnvironment, OnlyTheAppsOwnPrefixesAreDropped) {
    // "ZUVO_" alone already matches its prefix and goes. "ZUVO" and "NOSTR" lack the underscore,
    // "zuvo_lower" and "Nostr_Mixed" differ in case, and "X_ZUVO_" does not begin with the prefix,
    // so these stay.
    const Environment inherited = {
        {"ZUVO_", "1"},        {"ZUVO_ACCOUNTS_URL", "2"},
        {"NOSTR_SECRET", "3"}, {"ZUVO", "4"},
        {"NOSTR", "5"},        {"zuvo_lower", "6"},
        {"Nostr_Mixed", "7"},  {"X_ZUVO_", "8"},
        {"PATH", "/bin"},      {"ZUVO_AGENT_CONNECTION", "stale"},
    };
    EXPECT_EQ(without_app_variables(inherited), (Environment{{"ZUVO", "4"},
                                                             {"NOSTR", "5"},
                                                             {"zuvo_lower", "6"},
                                                             {"Nostr_Mixed", "7"},
                                                             {"X_ZUVO_", "8"},
                                                             {"PATH", "/bin"}}));

    const ProcessMcpConnection connection{"http://127.0.0.1:9/mcp", {{"Authorization", "Bearer t"}}};
    const Environment with_connection = agent_connection_environment(inherited, connection);
    EXPECT_EQ(with_connection.at("ZUVO_AGENT_CONNECTION"), encode_process_mcp_connection(connection));
    // Six variables survive the filter and the connection makes seven; the stale connection value
    // leaves no second entry.
    EXPECT_EQ(with_connection.size(), 7u);
}

// A real child sees only what the built environment holds: none of this process's own variables,
// and a connection text that an independent reader takes back to the record.
TEST(ChildEnvironment, RealChildSeesTheConnectionAndNoInheritedAppVariable) {
    // Planted before the process environment is read below, so that the filter has real variables
    // to drop. "ZUVO" has no underscore and must reach the child.
    const zuvo::testing::ScopedEnvironmentVariable planted_token("ZUVO_PLANTED_TOKEN", "secret");
    const zuvo::testing::ScopedEnvironmentVariable planted_key("NOSTR_PLANTED_KEY", "nsec1secret");
    const zuvo::testing::ScopedEnvironmentVariable planted_connection("ZUVO_AGENT_CONNECTION", "stale");
    const zuvo::testing::ScopedEnvironmentVariable kept("ZUVO", "kept");
    // Quotation marks, a line feed, a control byte and a non-ASCII name make the text depend on
    // escaping to get through intact.
    const ProcessMcpConnection connection{"http://127.0.0.1:1/mcp",
                                          {{"Authorization", "Bearer \"t\"\n"}, {"X-\xc3\xa9", "\x1f"}}};

    const Environment environment =
        agent_connection_environment(zuvo::testing::process_environment(), connection);
    // With `-0`, `env` ends each entry with a zero byte instead of a newline, so a value that
    // contains newlines remains one entry.
    const auto output = zuvo::testing::program_output("/usr/bin/env", {"-0"}, environment);
    ASSERT_TRUE(output.has_value());

    Environment seen;
    // For "A=1\0B=2\0" the first pass finds the zero byte at 3, stores A and moves on to 4; the
    // second finds 7 and moves to 8, the size, which ends the loop.
    for (std::size_t start = 0; start < output->size();) {
        const std::size_t end = output->find('\0', start);
        const std::string entry = output->substr(start, end - start);
        // Split at the first equals sign, as a value may contain more of them.
        const std::size_t equals = entry.find('=');
        seen.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        start = end == std::string::npos ? output->size() : end + 1;
    }
    EXPECT_EQ(seen, environment);
    for (const auto& [name, value] : seen) {
        EXPECT_FALSE(name.starts_with("NOSTR_")) << name;
        EXPECT_TRUE(!name.starts_with("ZUVO_") || name == "ZUVO_AGENT_CONNECTION") << name;
    }
    EXPECT_EQ(seen.at("ZUVO"), "kept");
    ASSERT_TRUE(seen.contains("ZUVO_AGENT_CONNECTION"));

    const std::vector<std::string> answers =
        zuvo::testing::run_node_judge("json_values.mjs", {seen.at("ZUVO_AGENT_CONNECTION")});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(json::read_text<ProcessMcpConnection>(answers.front()), connection) << answers.front();
}

}  // namespace
}  // namespace zuvo::agent_connection
