// MCP endpoints through the test host: a plugin's page stand-in serves one and answers by
// script, while raw loopback requests, curl and the SDK's client talk to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "testing/child_process.hpp"
#include "testing/installed_plugins.hpp"
#include "testing/node_judge.hpp"
#include "testing/raw_loopback_client.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Used by the script below and also sent by hand in a reply. It has to stand before full_script,
// because constants of one file are initialised in the order they are written.
const Json initialize_result = {{"protocolVersion", "2025-03-26"},
                                {"capabilities", {{"tools", Json::object()}}},
                                {"serverInfo", {{"name", "stand-in"}, {"version", "1"}}}};

// A page that opens the session, lists one tool and takes notifications without a body.
const Json full_script = {
    {"initialize", {{"result", initialize_result}}},
    {"ping", {{"result", Json::object()}}},
    {"tools/list", {{"result", {{"tools", {{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}}}}}}},
    {"notifications/initialized", {{"noBody", true}}}};

// One HTTP answer cut into status, head and body. A status of 0 means that too little came back to
// hold a status line.
struct McpHttpAnswer {
    int status = 0;
    std::string head;
    std::string body;

    // Names are matched in a lowered copy, but the value is cut from the original head, because a
    // session id must keep its capitals. Lowering keeps the length, so positions agree in both.
    // The 4 skips the line break before the name and the colon and space after it. For the last
    // header no further line break is found, and substr then simply runs to the end of the head.
    [[nodiscard]] std::optional<std::string> header(std::string name) const {
        std::string lowered = head;
        std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto at = lowered.find("\r\n" + name + ": ");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        const auto start = at + 4 + name.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// "HTTP/1.1 " takes 9 characters, so the three status digits start at position 9. Without a blank
// line the whole text becomes the head and the body stays empty.
McpHttpAnswer read_http_answer(const std::string& bytes) {
    McpHttpAnswer answer;
    const auto end = bytes.find("\r\n\r\n");
    answer.head = bytes.substr(0, end);
    answer.body = end == std::string::npos ? std::string() : bytes.substr(end + 4);
    if (bytes.size() > 12) {
        answer.status = std::stoi(bytes.substr(9, 3));
    }
    return answer;
}

class McpEndpointsOverIpc : public ::testing::Test {
protected:
    // Installs the one plugin these tests act as, with the MCP grant, and opens the frame from
    // which its calls are made.
    McpEndpointsOverIpc() {
        m_revision =
            m_host.install({{"id", m_id}, {"name", "Tools"}, {"apiVersion", 1}, {"host", {{"mcp", true}}}});
        m_frame = m_host.open_frame(m_id, m_revision);
    }

    // What a test needs to reach one endpoint from both sides: port, url and token for the HTTP
    // client, handle for the plugin's replies, and channel for the events the page receives.
    struct Endpoint {
        std::uint64_t handle = 0;
        std::uint16_t port = 0;
        std::string url;
        std::string token;
        std::uint64_t channel = 0;
    };

    // Opens an endpoint whose page answers by the script. With an empty script a request stays
    // waiting until the test replies to it. Each call takes a new channel, so events of different
    // endpoints do not mix.
    Endpoint serve(const Json& script, bool shared = false) {
        Endpoint endpoint;
        endpoint.channel = m_next_channel++;
        const Json answer = m_host.call("plugin_host_test_mcp_page",
                                        {{"id", m_id},
                                         {"revision", m_revision},
                                         {"sharedSession", shared},
                                         {"script", script},
                                         {"onEvent", {{"channel", endpoint.channel}}}},
                                        m_frame);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // only recorded here, along with the whole answer.
        EXPECT_TRUE(answer.contains("ok")) << answer;
        const Json& grant = answer["ok"];
        endpoint.handle = grant["handle"];
        endpoint.url = grant["url"];
        endpoint.token = grant["token"];
        // The port follows the fixed start of the url. stoi stops at the first character that is
        // not a digit, so the path after the port does no harm.
        endpoint.port = static_cast<std::uint16_t>(
            std::stoi(endpoint.url.substr(std::string("http://127.0.0.1:").size())));
        return endpoint;
    }

    // Builds a complete raw request that is valid unless the arguments say otherwise, so each case
    // can spoil exactly one thing. An extra header that starts with Authorization or Content-Type
    // replaces the default one.
    static std::string request(const Endpoint& endpoint, const std::string& body,
                               std::vector<std::string> extra = {}, const std::string& method = "POST",
                               const std::string& target = "/mcp",
                               std::optional<std::string> host = std::nullopt) {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: " +
                           host.value_or("127.0.0.1:" + std::to_string(endpoint.port)) + "\r\n";
        bool typed = false;
        bool authorized = false;
        for (const std::string& header : extra) {
            // The entry "-Content-Type" only marks the header as handled. It suppresses the
            // default and, because of its dash, is not written out below either.
            typed = typed || header.starts_with("Content-Type") || header == "-Content-Type";
            authorized = authorized || header.starts_with("Authorization");
            if (!header.starts_with("-")) {
                text += header + "\r\n";
            }
        }
        if (!authorized) {
            text += "Authorization: Bearer " + endpoint.token + "\r\n";
        }
        if (!typed) {
            text += "Content-Type: application/json\r\n";
        }
        // The length is counted in bytes from the body itself, so bodies that are not valid UTF-8
        // are still framed correctly.
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    static McpHttpAnswer exchange(const Endpoint& endpoint, const std::string& bytes) {
        return read_http_answer(testing::raw_loopback_exchange(endpoint.port, bytes));
    }

    // Answers a waiting request as the page would, from the plugin's frame. Without a body the
    // field is left out altogether, which differs from sending an empty text. The id can be
    // changed to speak for another plugin.
    Json reply(const Endpoint& endpoint, std::uint64_t number, std::optional<std::string> body,
               const std::string& id = "demo.tools") {
        Json payload = {{"id", id}, {"handle", endpoint.handle}, {"request", number}};
        if (body) {
            payload["body"] = *body;
        }
        return m_host.call("plugin_host_mcp_reply", payload, m_frame);
    }

    testing::TemporaryFolder m_folder;
    testing::InstalledPluginHost m_host{m_folder / "host"};
    // m_id has its value before the constructor's body runs, which needs it to install the plugin
    // and open the frame.
    std::string m_id = "demo.tools";
    std::string m_revision;
    std::string m_frame;
    std::uint64_t m_next_channel = 1;
};

// The library writes object keys in sorted order and without spaces, so the same arguments give
// the same text each time. The first test relies on this when it compares an event's body with a
// fresh call.
std::string mcp_request_body(const std::string& method, int id = 1) {
    return Json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}).dump();
}

// One endpoint lives through the whole test, so the cases build on each other: first without a
// session, then inside one, and at last its closing by a second initialize.
TEST_F(McpEndpointsOverIpc, TheGateTheSessionAndTheirHeaders) {
    const Endpoint endpoint = serve(full_script);
    EXPECT_EQ(endpoint.handle, 0u);
    EXPECT_EQ(endpoint.token.size(), 43u);
    const std::string host = "127.0.0.1:" + std::to_string(endpoint.port);
    // Filled in by check from the first answer that carries a session id, and needed to build the
    // cases of the second table.
    std::string session_id;
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        bool session_header;
    };
    auto check = [&](const Case& test) {
        SCOPED_TRACE(test.name);
        const McpHttpAnswer answer = exchange(endpoint, test.bytes);
        EXPECT_EQ(answer.status, test.status);
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
        EXPECT_EQ(answer.header("mcp-session-id").has_value(), test.session_header);
        // Both sides are truth values: the JSON content type must be there for a 200 and must be
        // absent for any other status, 202 included.
        EXPECT_EQ(answer.header("Content-Type") == "application/json", test.status == 200);
        if (test.status != 200) {
            EXPECT_EQ(answer.body, "");
        }
        if (test.status == 405) {
            EXPECT_EQ(answer.header("Allow"), "POST");
        }
        if (test.session_header && session_id.empty()) {
            session_id = *answer.header("mcp-session-id");
        }
    };
    // Order matters in this table. Initialize stands last because it opens the session, after
    // which a ping without a session id is no longer answered. GET gives 405 with the right token
    // but 404 with a wrong one, so the token is judged before the method. The declared length
    // 4194305 is 4 * 1024 * 1024 + 1, and no body follows it, so the refusal has to rest on the
    // header alone.
    const Case before[] = {
        {"an Origin header", request(endpoint, mcp_request_body("ping"), {"Origin: http://127.0.0.1"}), 404,
         false},
        {"Host as localhost",
         request(endpoint, mcp_request_body("ping"), {}, "POST", "/mcp",
                 "localhost:" + std::to_string(endpoint.port)),
         404, false},
        {"GET with the token", request(endpoint, "", {}, "GET"), 405, false},
        {"GET with a wrong token", request(endpoint, "", {"Authorization: Bearer wrong"}, "GET"), 404, false},
        {"no token", request(endpoint, mcp_request_body("ping"), {"Authorization: Basic x"}), 404, false},
        {"a trailing slash", request(endpoint, mcp_request_body("ping"), {}, "POST", "/mcp/"), 404, false},
        {"a query string", request(endpoint, mcp_request_body("ping"), {}, "POST", "/mcp?x=1"), 200, false},
        {"JSON in capitals with a charset",
         request(endpoint, mcp_request_body("ping"), {"Content-Type: APPLICATION/JSON; charset=utf-8"}), 200,
         false},
        {"text/plain", request(endpoint, mcp_request_body("ping"), {"Content-Type: text/plain"}), 415, false},
        {"no content type", request(endpoint, mcp_request_body("ping"), {"-Content-Type"}), 415, false},
        {"a declared length over 4 MiB",
         "POST /mcp HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + endpoint.token +
             "\r\nContent-Type: application/json\r\nContent-Length: 4194305\r\n\r\n",
         413, false},
        {"a body not UTF-8", request(endpoint, "{\"method\":\"ping\",\"x\":\"\xff\"}"), 400, false},
        {"tools/list before initialize", request(endpoint, mcp_request_body("tools/list")), 404, false},
        {"a session message before initialize",
         request(endpoint, mcp_request_body("tools/list"), {"mcp-session-id: nothing"}), 404, false},
        {"ping before initialize", request(endpoint, mcp_request_body("ping")), 200, false},
        {"an unreadable session id counts as absent",
         request(endpoint, mcp_request_body("ping"), {"mcp-session-id: \xc3\xa9"}), 200, false},
        {"initialize", request(endpoint, mcp_request_body("initialize")), 200, true},
    };
    for (const Case& test : before) {
        check(test);
    }
    // The cases below are built from this id, so there is no point in going on without it.
    ASSERT_EQ(session_id.size(), 43u);
    const std::string in_session = "mcp-session-id: " + session_id;
    // The notification carries no id and the page answers it without a body, which gives 202. The
    // wrong session id has the same length as a real one, so it is refused for its content. The
    // unreadable id still counts as absent, but now that a session is open, a ping without one
    // gets 404 where it got 200 before.
    const Case after[] = {
        {"tools/list in the session", request(endpoint, mcp_request_body("tools/list"), {in_session}), 200,
         true},
        {"a notification in the session",
         request(endpoint, Json({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}).dump(),
                 {in_session}),
         202, true},
        {"a wrong session id",
         request(endpoint, mcp_request_body("tools/list"), {"mcp-session-id: " + std::string(43, 'x')}), 404,
         false},
        {"ping outside the established session", request(endpoint, mcp_request_body("ping")), 404, false},
        {"an unreadable session id",
         request(endpoint, mcp_request_body("ping"), {"mcp-session-id: \xc3\xa9"}), 404, false},
    };
    for (const Case& test : after) {
        check(test);
    }
    // The message events carry the bodies as sent, numbered from 0.
    EXPECT_EQ(m_host.session().event(endpoint.channel),
              Json({{"type", "message"}, {"request", 0}, {"body", mcp_request_body("ping")}}));

    check({"a second initialize closes the endpoint", request(endpoint, mcp_request_body("initialize")), 404,
           false});
    std::optional<Json> event;
    // Skips the message events left over from the cases above. The loop also ends if no event
    // comes, and the next check then fails instead of the test running on.
    while ((event = m_host.session().event(endpoint.channel)) && (*event)["type"] != "closed") {
    }
    EXPECT_EQ(event, Json({{"type", "closed"}}));
    EXPECT_EQ(reply(endpoint, 0, "{}"), Json({{"err", "No such MCP server"}}));
    // The closed endpoint had handle 0, and its number is not given out again, so a late reply
    // cannot land on a newer endpoint.
    EXPECT_EQ(serve(full_script).handle, 1u);
}

TEST_F(McpEndpointsOverIpc, RepliesFindOnlyTheirWaitingRequest) {
    // The empty script leaves the ping unanswered, so the test decides by hand which reply reaches
    // it.
    const Endpoint endpoint = serve(Json::object());
    // The exchange returns only once an answer has come, so it needs its own thread while this one
    // plays the page.
    std::thread client([&] {
        const McpHttpAnswer answer = exchange(endpoint, request(endpoint, mcp_request_body("ping")));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "pong");
    });
    // Taking the event first makes sure the request has reached the page, so the refusals below
    // are not merely replies that came too early.
    const auto message = m_host.session().event(endpoint.channel);
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["request"], 0);
    EXPECT_EQ(reply(endpoint, 0, "x", "demo.other"), Json({{"err", "No such MCP server"}}));
    // The payload is right this time, but the call comes from the application's own page, since no
    // frame is passed. It gets the same text as a wrong plugin id.
    EXPECT_EQ(
        m_host.call("plugin_host_mcp_reply", {{"id", m_id}, {"handle", endpoint.handle}, {"request", 0}}),
        Json({{"err", "No such MCP server"}}));
    EXPECT_EQ(reply(endpoint, 7, "x"), Json({{"err", "The request is no longer waiting"}}));
    // This reply is accepted, which also proves that the three refused ones left the request
    // waiting. The same reply once more is then refused, because a request is answered once.
    EXPECT_EQ(reply(endpoint, 0, "pong"), Json({{"ok", nullptr}}));
    EXPECT_EQ(reply(endpoint, 0, "pong"), Json({{"err", "The request is no longer waiting"}}));
    client.join();
}

TEST_F(McpEndpointsOverIpc, OfTwoRacingInitializesExactlyOneIsAdmitted) {
    const Endpoint endpoint = serve(Json::object());
    // The vector has its full size before the threads start and each writes only its own element,
    // so no lock is needed. The index is captured by value because the loop goes on changing it.
    std::vector<int> statuses(2);
    std::vector<std::thread> clients;
    for (int index = 0; index < 2; ++index) {
        clients.emplace_back([&, index] {
            statuses[index] = exchange(endpoint, request(endpoint, mcp_request_body("initialize"))).status;
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    // The loser is answered 404 and closes the endpoint, which drops the one admitted.
    EXPECT_EQ(std::ranges::count(statuses, 404), 1);
    // Exactly one message followed by the closing shows that the losing initialize did not get as
    // far as the page.
    EXPECT_EQ((*m_host.session().event(endpoint.channel))["type"], "message");
    EXPECT_EQ(m_host.session().event(endpoint.channel), Json({{"type", "closed"}}));
}

TEST_F(McpEndpointsOverIpc, AClientGoneInMidInitializeLeavesTheSessionOpenToTheNext) {
    const Endpoint endpoint = serve(Json::object());
    {
        // The client lives only in this block, so its connection is gone after the brace. The
        // event is awaited before that, so the client leaves in the middle of a request the page
        // has already seen.
        auto client = testing::RawLoopbackClient::connect(endpoint.port);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send(request(endpoint, mcp_request_body("initialize"))));
        ASSERT_EQ((*m_host.session().event(endpoint.channel))["request"], 0);
    }
    // The request is released once its client is gone; the endpoint notices the close at once.
    std::this_thread::sleep_for(500ms);
    // The page's late answer to the vanished client finds nothing waiting, and it must not open a
    // session either.
    EXPECT_EQ(reply(endpoint, 0, std::nullopt), Json({{"err", "The request is no longer waiting"}}));
    std::thread next([&] {
        const McpHttpAnswer answer = exchange(endpoint, request(endpoint, mcp_request_body("initialize")));
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.header("mcp-session-id"));
    });
    const auto message = m_host.session().event(endpoint.channel);
    ASSERT_TRUE(message);
    // The abandoned request keeps number 0 and the next one gets 1, so a late reply to the first
    // cannot be taken for the second.
    EXPECT_EQ((*message)["request"], 1);
    // A full initialize result is needed here, because the client thread expects a session id in
    // its answer.
    EXPECT_EQ(reply(endpoint, 1, Json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", initialize_result}}).dump()),
              Json({{"ok", nullptr}}));
    next.join();
}

TEST_F(McpEndpointsOverIpc, InitializeAnswersThatOpenNoSession) {
    struct Case {
        const char* name;
        Json answer;
    };
    // Three ways for a page to answer initialize without a usable result. In each of them the
    // client gets an answer, but no session comes into being.
    const Case cases[] = {
        {"an error object", {{"error", {{"code", -1}, {"message", "no"}}}}},
        {"a null result", {{"result", nullptr}}},
        {"no body", {{"noBody", true}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Endpoint endpoint = serve({{"initialize", test.answer}});
        // The second attempt shows that the failed first one left the endpoint open: after a
        // successful initialize, or with one still pending, another would be answered 404.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const McpHttpAnswer answer =
                exchange(endpoint, request(endpoint, mcp_request_body("initialize")));
            EXPECT_NE(answer.status, 404);
            EXPECT_FALSE(answer.header("mcp-session-id"));
        }
    }
}

TEST_F(McpEndpointsOverIpc, ASharedEndpointGivesEveryClientTheSameSession) {
    // With a shared session a second initialize is answered like the first, where an endpoint that
    // is not shared would close.
    const Endpoint endpoint = serve(full_script, true);
    const McpHttpAnswer first = exchange(endpoint, request(endpoint, mcp_request_body("initialize")));
    const McpHttpAnswer second = exchange(endpoint, request(endpoint, mcp_request_body("initialize")));
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    EXPECT_TRUE(first.header("mcp-session-id"));
    EXPECT_EQ(first.header("mcp-session-id"), second.header("mcp-session-id"));
}

TEST_F(McpEndpointsOverIpc, APageLoadClosesEveryEndpoint) {
    const Endpoint endpoint = serve(full_script);
    // Stands in for the application's page being loaded anew. The test itself closes nothing, so
    // the closed event below can only come from this call.
    EXPECT_EQ(m_host.call("test_main_page_load", Json::object()), Json({{"ok", nullptr}}));
    EXPECT_EQ(m_host.session().event(endpoint.channel), Json({{"type", "closed"}}));
    // Closing by hand afterwards finds no endpoint, so the handle was dropped together with the
    // connection side.
    EXPECT_EQ(m_host.call("plugin_host_mcp_close", {{"id", m_id}, {"handle", endpoint.handle}}, m_frame),
              Json({{"err", "No such MCP server"}}));
}

TEST_F(McpEndpointsOverIpc, SixtyFourEndpointsAreOpenAtMost) {
    std::vector<Endpoint> endpoints;
    for (int index = 0; index < 64; ++index) {
        endpoints.push_back(serve(Json::object()));
    }
    // The payload is written out here because serve expects a grant in the answer, while this call
    // has to be refused.
    const Json payload = {{"id", m_id},
                          {"revision", m_revision},
                          {"script", Json::object()},
                          {"onEvent", {{"channel", m_next_channel++}}}};
    EXPECT_EQ(m_host.call("plugin_host_test_mcp_page", payload, m_frame),
              Json({{"err", "Too many MCP servers are running"}}));
    // An endpoint from the middle is closed, to show that any free place will do and not just the
    // last one.
    EXPECT_EQ(m_host.call("plugin_host_mcp_close", {{"id", m_id}, {"handle", endpoints[5].handle}}, m_frame),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(m_host.session().event(endpoints[5].channel), Json({{"type", "closed"}}));
    // Handles 0 to 63 are taken. The refused call used up no number and the freed 5 is not given
    // out again, so the next handle is 64.
    EXPECT_EQ(serve(Json::object()).handle, 64u);
}

TEST_F(McpEndpointsOverIpc, CurlAndTheSdkClientListTheTools) {
    // The session is shared because two clients initialize in turn, and on an endpoint that is not
    // shared the second would close it.
    const Endpoint endpoint = serve(full_script, true);
    // With "-D -" curl writes the headers to its standard output ahead of the body, so the text
    // has the form read_http_answer expects. The JSON bodies contain no single quotes and can
    // stand between them in the shell command.
    const std::string curl = "curl -s -D - -X POST -H 'Authorization: Bearer " + endpoint.token +
                             "' -H 'Content-Type: application/json' ";
    const McpHttpAnswer initialized = read_http_answer(
        testing::command_output(curl + "--data '" + mcp_request_body("initialize") + "' " + endpoint.url));
    ASSERT_EQ(initialized.status, 200);
    const auto session = initialized.header("mcp-session-id");
    ASSERT_TRUE(session);
    const McpHttpAnswer listed =
        read_http_answer(testing::command_output(curl + "-H 'mcp-session-id: " + *session + "' --data '" +
                                                 mcp_request_body("tools/list", 2) + "' " + endpoint.url));
    EXPECT_EQ(Json::parse(listed.body)["result"]["tools"][0]["name"], "echo");

    // The script gets the url and token as one JSON argument and is expected to print a single
    // answer, with the tools and the session its client saw.
    const auto answers = testing::run_node_judge(
        "mcp_client.mjs", {Json({{"url", endpoint.url}, {"token", endpoint.token}}).dump()});
    ASSERT_EQ(answers.size(), 1u);
    const Json answer = Json::parse(answers[0]);
    EXPECT_EQ(answer["tools"], Json({"echo"})) << answer;
    // The SDK's client must end up in the very session that curl opened, which ties the shared
    // session to real clients and not only to raw requests.
    EXPECT_EQ(answer["session"], *session);
}

}  // namespace
}  // namespace zuvo::app::plugin_host
