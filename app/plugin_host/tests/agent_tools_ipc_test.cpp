// A plugin's page serves its tools on an MCP endpoint and starts a process with access to them:
// the process runs through the real zuvo-agent-command that the build puts beside the test
// host, and the test answers the endpoint's messages as the page would.
#include <gtest/gtest.h>

#include "testing/child_process.hpp"
#include "testing/installed_plugins.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The constructor installs a plugin with two declared processes, opens its frame and has the frame
// serve an MCP endpoint. This order matters: the frame needs the installed revision, and a spawned
// process needs the address and token from the served grant. A test then spawns a process, answers
// the endpoint's messages in the page's place, and reads the process's own events.
class AgentToolsOverIpc : public ::testing::Test {
protected:
    AgentToolsOverIpc() {
        // The last "sh" of the first process fills $0, so the first argument given to spawn
        // arrives as $1. The second process prints its parent's pid before it contacts the
        // endpoint, then sleeps so that it is still there to be killed.
        const Json processes =
            Json::array({{{"id", "agent"},
                          {"program", "sh"},
                          {"args", {"-c", "zuvo tools; zuvo echo --text \"$1\"", "sh"}}},
                         {{"id", "waits"},
                          {"program", "sh"},
                          {"args", {"-c", "echo $PPID; zuvo tools >/dev/null; sleep 100"}}}});
        m_revision = m_host.install({{"id", m_id},
                                     {"name", "Agent tools"},
                                     {"apiVersion", 1},
                                     {"host", {{"mcp", true}, {"processes", processes}}}});
        m_frame = m_host.open_frame(m_id, m_revision);
        const Json served = m_host.call(
            "plugin_host_mcp_serve",
            {{"id", m_id}, {"revision", m_revision}, {"onEvent", {{"channel", m_mcp_channel}}}}, m_frame);
        // A fatal assertion cannot be used in a constructor, hence EXPECT.
        EXPECT_TRUE(served.contains("ok")) << served;
        m_grant = served["ok"];
    }

    // Starts the declared process through the agent command, with the endpoint's connection.
    std::uint64_t spawn(const std::string& process_id, const Json& args) {
        // Each process gets a channel of its own, counted from 2 because channel 1 carries the
        // endpoint's messages.
        const std::uint64_t channel = m_next_channel++;
        const Json connection = {
            {"url", m_grant["url"]},
            {"headers",
             {{{"name", "Authorization"}, {"value", "Bearer " + m_grant["token"].get<std::string>()}}}}};
        const Json answer = m_host.call("plugin_host_process_spawn",
                                        {{"id", m_id},
                                         {"revision", m_revision},
                                         {"processId", process_id},
                                         {"args", args},
                                         {"onEvent", {{"channel", channel}}},
                                         {"mcp", connection}},
                                        m_frame);
        EXPECT_TRUE(answer.contains("ok")) << answer;
        return channel;
    }

    // Answers the endpoint's messages as the page does, until one of `last_method` was answered;
    // the methods in the order they came.
    std::vector<std::string> answer_messages_until(const std::string& last_method) {
        std::vector<std::string> methods;
        // The empty check comes first because back() on an empty vector is undefined.
        while (methods.empty() || methods.back() != last_method) {
            const auto event = m_host.session().event(m_mcp_channel, 20s);
            // A wait of 20 seconds without an event, or an event of another type, fails the test
            // and ends the loop, so a process that never sends `last_method` cannot hang it. The
            // methods collected so far are still returned.
            if (!event || (*event)["type"] != "message") {
                ADD_FAILURE() << "no message after " << methods.size() << ": " << event.value_or(Json());
                break;
            }
            const Json message = Json::parse((*event)["body"].get<std::string>());
            methods.push_back(message["method"]);
            Json payload = {{"id", m_id}, {"handle", m_grant["handle"]}, {"request", (*event)["request"]}};
            // A JSON-RPC notification has no id and gets no result, but its request is still
            // answered, without a body. The event's own request value ties the reply to the
            // request, apart from the message's id.
            if (message.contains("id")) {
                payload["body"] =
                    Json({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result_of(message)}}).dump();
            }
            EXPECT_EQ(m_host.call("plugin_host_mcp_reply", payload, m_frame), Json({{"ok", nullptr}}));
        }
        return methods;
    }

    // Picks the result by method; whatever is neither initialize nor tools/list is treated as a
    // call of the echo tool. A text argument of "hello" gives "the page echoes hello", and a
    // missing one counts as empty.
    static Json result_of(const Json& message) {
        const std::string method = message["method"];
        if (method == "initialize") {
            return {{"protocolVersion", "2025-06-18"},
                    {"capabilities", {{"tools", Json::object()}}},
                    {"serverInfo", {{"name", "page"}, {"version", "1"}}}};
        }
        if (method == "tools/list") {
            return {
                {"tools",
                 {{{"name", "echo"}, {"inputSchema", {{"properties", {{"text", {{"type", "string"}}}}}}}}}}};
        }
        const std::string text = message["params"]["arguments"].value("text", "");
        return {{"content", {{{"type", "text"}, {"text", "the page echoes " + text}}}}};
    }

    // Standard output up to the exit event, and that event.
    std::pair<std::string, Json> output_until_exit(std::uint64_t channel) {
        std::string out;
        // Output may come in several events, so the pieces are joined. When no event comes in time
        // the loop ends with a null Json, which cannot equal the exit event a test expects.
        while (auto event = m_host.session().event(channel, 20s)) {
            if ((*event)["type"] == "exit") {
                return {out, *event};
            }
            if ((*event)["type"] == "stdout") {
                out += (*event)["data"].get<std::string>();
            }
        }
        return {out, Json()};
    }

    // The folder is declared before the host that lives in it, so it is destroyed after the host.
    testing::TemporaryFolder m_folder;
    testing::InstalledPluginHost m_host{m_folder / "host"};
    std::string m_id = "demo.agent";
    std::string m_revision;
    std::string m_frame;
    Json m_grant;
    const std::uint64_t m_mcp_channel = 1;
    std::uint64_t m_next_channel = 2;
};

TEST_F(AgentToolsOverIpc, ALaunchedCommandListsAndCallsThePagesTools) {
    const std::uint64_t channel = spawn("agent", {"hello"});
    // The script runs zuvo twice, yet only one initialize is expected. The first tools/list serves
    // `zuvo tools`, and the second comes before the call that `zuvo echo` makes.
    EXPECT_EQ(answer_messages_until("tools/call"),
              (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list", "tools/list",
                                        "tools/call"}));
    const auto [out, exit] = output_until_exit(channel);
    EXPECT_EQ(out, R"([{"inputSchema":{"properties":{"text":{"type":"string"}}},"name":"echo"}])"
                   "\nthe page echoes hello\n");
    EXPECT_EQ(exit, Json({{"type", "exit"}, {"code", 0}}));
}

TEST_F(AgentToolsOverIpc, AKillEndsTheCommandBehindTheAgentCommand) {
    const std::uint64_t channel = spawn("waits", Json::array());
    // Once tools/list has been answered, the script is past its echo and has only the sleep ahead
    // of it.
    answer_messages_until("tools/list");
    const auto first = m_host.session().event(channel, 20s);
    ASSERT_TRUE(first && (*first)["type"] == "stdout") << first.value_or(Json());
    // The agent command's group, which the command shares.
    const int group = std::stoi((*first)["data"].get<std::string>());
    // Seeing the group alive first is what gives the final check its meaning.
    ASSERT_TRUE(testing::process_group_runs(group));
    // Handle 0 is the one process this test started; spawn returns its channel, not its handle.
    EXPECT_EQ(m_host.call("plugin_host_process_kill", {{"id", m_id}, {"handle", 0}}, m_frame),
              Json({{"ok", nullptr}}));
    // Waiting for the exit event comes before the group check, so that the check does not race the
    // kill.
    EXPECT_EQ(output_until_exit(channel).second, Json({{"type", "exit"}, {"code", 1}}));
    EXPECT_FALSE(testing::process_group_runs(group));
}

}  // namespace
}  // namespace zuvo::app::plugin_host
