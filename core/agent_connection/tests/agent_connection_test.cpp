/*
 * Pins the JSON text of a connection record and the errors its reader gives. A table of records
 * and their exact texts drives the first test, which compares the encoder's output with them and
 * sends the same texts through a Node script, so that a second JSON implementation judges the
 * format too. The other tests exercise key order, the array form and refused input.
 */
#include "core/agent_connection/agent_connection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::agent_connection {
namespace {

const std::string loopback_endpoint = "http://127.0.0.1:1/mcp";

// `what` labels the row in failure messages; `text` is what encoding `connection` must give.
struct WrittenConnection {
    std::string_view what;
    ProcessMcpConnection connection;
    std::string_view text;
};

// The byte-exact form both deliverables write.
const WrittenConnection written_connections[] = {
    {"no headers: an empty array, nothing between the tokens",
     {loopback_endpoint, {}},
     R"({"url":"http://127.0.0.1:1/mcp","headers":[]})"},
    {"quotation mark, reverse solidus, line feed and 0x1F escaped; solidus and UTF-8 raw",
     {loopback_endpoint, {{"a", "x\"\\\n\x1f/\xc3\xa9"}}},
     R"({"url":"http://127.0.0.1:1/mcp","headers":[{"name":"a","value":"x\"\\\n\u001f/é"}]})"},
    {"the short escapes, other control bytes as u00, DEL as it is",
     {"\b\t\f\r", {{"\x01", "\x7f"}}},
     "{\"url\":\"\\b\\t\\f\\r\",\"headers\":[{\"name\":\"\\u0001\",\"value\":\"\x7f\"}]}"},
    {"repeated names kept in their order; non-ASCII names raw",
     {loopback_endpoint, {{"X-Token", "2"}, {"X-Token", "1"}, {"Straße", "ü"}}},
     R"({"url":"http://127.0.0.1:1/mcp","headers":[{"name":"X-Token","value":"2"},)"
     R"({"name":"X-Token","value":"1"},{"name":"Straße","value":"ü"}]})"},
};

TEST(AgentConnection, WrittenFormIsFixedAndReadsBackInNode) {
    std::vector<std::string> texts;
    for (const auto& [what, connection, text] : written_connections) {
        EXPECT_EQ(encode_process_mcp_connection(connection), text) << what;
        texts.emplace_back(text);
    }
    const std::vector<std::string> answers = zuvo::testing::run_node_judge("json_values.mjs", texts);
    // Stops the test on a wrong count, since the loop below indexes the table by the position of
    // each answer.
    ASSERT_EQ(answers.size(), std::size(written_connections));
    for (std::size_t index = 0; index < answers.size(); ++index) {
        const auto& written = written_connections[index];
        // The answer is compared as a record, not as text, so the script's own choice of escapes
        // does not matter.
        const auto from_node = json::read_text<ProcessMcpConnection>(answers[index]);
        ASSERT_TRUE(from_node.has_value()) << written.what << ": " << answers[index];
        EXPECT_EQ(*from_node, written.connection) << written.what;
        // A failed read holds no value and therefore never compares equal to the record, so this
        // covers errors as well.
        EXPECT_EQ(json::read_text<ProcessMcpConnection>(written.text), written.connection) << written.what;
    }
}

TEST(AgentConnection, KeyOrderIsTheRecordsNotTheSenders) {
    // Both levels are out of order here: `headers` before `url`, and `value` before `name`.
    // Writing the record again puts them back.
    const auto value = json::parse(R"({"headers":[{"value":"1","name":"a"}],"url":"u"})");
    ASSERT_TRUE(value.has_value());
    const auto connection = json::read_value<ProcessMcpConnection>(*value);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    EXPECT_EQ(encode_process_mcp_connection(*connection),
              R"({"url":"u","headers":[{"name":"a","value":"1"}]})");
}

TEST(AgentConnection, ReadingRefusesWhatTheRecordDoesNotHold) {
    // The array form is taken at either level, even mixed: the first header is an array, the
    // second an object.
    const auto positional =
        json::read_text<ProcessMcpConnection>(R"(["u",[["a","1"],{"name":"b","value":"2"}]])");
    ASSERT_TRUE(positional.has_value()) << positional.error();
    EXPECT_EQ(positional->headers, (std::vector<ProcessMcpHeader>{{"a", "1"}, {"b", "2"}}));

    // Each text is well-formed JSON with one fault against the record, paired with the exact
    // message for a parsed value.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"headers":{},"url":"u"})", "invalid type: map, expected a sequence"},
        {R"({"headers":[{"name":"a","value":"1","x":0}],"url":"u"})",
         "unknown field `x`, expected `name` or `value`"},
        {R"({"headers":[],"port":1,"url":"u"})", "unknown field `port`, expected `url` or `headers`"},
        {R"({"url":"u"})", "missing field `headers`"},
        {R"({"headers":[{"name":"a"}],"url":"u"})", "missing field `value`"},
        {R"({"headers":null,"url":"u"})", "invalid type: null, expected a sequence"},
    };
    for (const auto& [text, message] : refused) {
        // Parsing must succeed first, so that the refusal below comes from the record's rules and
        // not from JSON syntax.
        const auto value = json::parse(text);
        ASSERT_TRUE(value.has_value()) << text;
        const auto from_value = json::read_value<ProcessMcpConnection>(*value);
        ASSERT_FALSE(from_value.has_value()) << text;
        EXPECT_EQ(from_value.error(), message) << text;
        const auto from_text = json::read_text<ProcessMcpConnection>(text);
        ASSERT_FALSE(from_text.has_value()) << text;
        // Reading from text adds the position to the same message; only the start is compared,
        // which leaves line and column open.
        EXPECT_TRUE(from_text.error().starts_with(std::string(message) + " at line ")) << from_text.error();
    }
}

}  // namespace
}  // namespace zuvo::agent_connection
