/*
 * Checks the conversion between a connection record and an AgentSession: session_of builds the
 * session, and connection_to_json must turn it back into the expected text or give an error. The
 * last test covers launch_path, which puts a folder ahead of an inherited PATH and drops empty
 * entries.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent-command/child_connection.hpp"
#include "agent-command/launch_path.hpp"
#include "core/agent_connection/agent_connection.hpp"

namespace zuvo::agent_command {
namespace {

// The client is made from the endpoint before the endpoint is moved into the session.
AgentSession session_of(const agent_connection::Connection& record) {
    auto endpoint = url::Url::parse(record.url);
    auto headers = session_headers_from(record.headers);
    auto client = platform::net::LoopbackHttpClient::create(*endpoint);
    return AgentSession{std::move(*endpoint), std::move(*headers), std::move(*client)};
}

TEST(ChildConnection, TheApplicationsRecordComesBackTheSame) {
    // Names are already lower case and the url has its path, so normalising changes nothing and
    // the texts can be compared whole.
    const agent_connection::ProcessMcpConnection written{
        "http://127.0.0.1:4040/mcp",
        {{"authorization", "Bearer abc"}, {"x-tab", "a\tb \"q\" \\"}, {"mcp-session-id", "s"}}};
    const std::string text = agent_connection::encode_process_mcp_connection(written);
    auto record = agent_connection::connection_from_json(text);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(connection_to_json(session_of(*record)), text);
}

TEST(ChildConnection, NamesAreFoldedAndTheUrlNormalised) {
    const std::vector<std::pair<agent_connection::Connection, std::string>> cases{
        {{"HTTP://127.1", {{"A", "1"}, {"b", "2"}, {"a", "3"}}},
         R"({"url":"http://127.0.0.1/","headers":[{"name":"a","value":"3"},{"name":"b","value":"2"}]})"},
        {{"http://127.0.0.1:80/mcp", {}}, R"({"url":"http://127.0.0.1/mcp","headers":[]})"},
    };
    for (const auto& [record, text] : cases) {
        EXPECT_EQ(connection_to_json(session_of(record)), text);
    }
    // The session can still be made from this value; only writing it as JSON fails.
    auto outside_ascii = session_of({"http://127.0.0.1/", {{"a", "x"}, {"b", "caf\xC3\xA9"}}});
    EXPECT_EQ(connection_to_json(outside_ascii).error(), "failed to convert header to a str");
}

TEST(LaunchPath, TheFolderComesFirstAndNoEntryIsEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "/f"},
        {"/a:/b", "/f:/a:/b"},
        {"::/a::/b:", "/f:/a:/b"},
    };
    for (const auto& [inherited, path] : cases) {
        EXPECT_EQ(launch_path("/f", inherited), path);
    }
}

}  // namespace
}  // namespace zuvo::agent_command
