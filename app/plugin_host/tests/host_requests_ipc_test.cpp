// plugin_host_request through the test host against the loopback relay: the rules before
// anything is sent, the declared origin, what the relay receives, and how answers are read.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/connect_proxy.hpp"
#include "testing/installed_plugins.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Json = nlohmann::json;
using testing::ScriptedReply;

// A refused call answers with an object whose sole key is "err". Tests compare the whole answer
// with this, so a stray "ok" beside the error would fail them as well.
Json refused_with(const std::string& text) {
    return {{"err", text}};
}

// Throws instead of asserting, because a fatal gtest assertion needs a function that returns void,
// and this one feeds a constructor's initializer list. The exception fails the test before a host
// is started against a null relay.
std::unique_ptr<testing::TestRelay> relay_for_requests() {
    auto relay = testing::TestRelay::start();
    if (!relay) {
        throw std::runtime_error(relay.error());
    }
    return std::move(*relay);
}

// The relay's origin as a manifest declares it, without the trailing "/".
std::string declared_origin(const testing::TestRelay& relay) {
    const std::string origin = relay.origin();
    return origin.substr(0, origin.size() - 1);
}

// Builds a fresh relay, host, installed plugin and open frame for each test, so connection and
// request counts start at zero. Tests go through request() or get(), then look at both the answer
// and what the relay recorded.
class HostRequestsOverIpc : public ::testing::Test {
protected:
    // with_authority() reads m_relay while m_host is being initialized. That works because members
    // are initialized in the order they are declared, whatever the order written here.
    explicit HostRequestsOverIpc(platform::Environment extra = {})
        : m_relay(relay_for_requests()), m_host(m_folder / "host", with_authority(std::move(extra))) {
        // The inner braces make networkOrigins an array of one. The relay's own origin is thus the
        // single one declared, which the tests of undeclared origins depend on.
        const Json manifest = {{"id", "demo.web"},
                               {"name", "Web"},
                               {"apiVersion", 1},
                               {"host", {{"networkOrigins", {declared_origin(*m_relay)}}}}};
        // The order is fixed: installing yields the revision, opening a frame needs that revision,
        // and request() later passes both with each call.
        m_revision = m_host.install(manifest);
        m_frame = m_host.open_frame("demo.web", m_revision);
    }

    // Must run after m_relay is built. The relay's certificate authority overwrites an entry of
    // the same name in extra, and the other entries, such as a proxy setting, pass through
    // unchanged.
    platform::Environment with_authority(platform::Environment extra) {
        extra["ZUVO_TEST_RELAY_AUTHORITY"] = m_relay->certificate_authority_pem();
        return extra;
    }

    // An empty revision stands for the installed one, so a test names a revision just when it
    // wants a different one.
    Json request(Json request, const std::string& revision = {}) {
        return m_host.call("plugin_host_request",
                           {{"id", "demo.web"},
                            {"revision", revision.empty() ? m_revision : revision},
                            {"request", std::move(request)}},
                           m_frame);
    }

    // The url is set last and replaces one already in more. A null Json works too, as operator[]
    // turns null into an object; the answer table below relies on this for cases that leave their
    // request as {}.
    Json get(const std::string& path, Json more = Json::object()) {
        more["url"] = m_relay->url(path);
        return request(std::move(more));
    }

    // The declaration order carries the dependencies: the host lives in the folder and is told the
    // relay's authority. Destruction runs in reverse, so the host goes first.
    testing::TemporaryFolder m_folder;
    std::unique_ptr<testing::TestRelay> m_relay;
    testing::InstalledPluginHost m_host;
    std::string m_revision;
    std::string m_frame;
};

// Distinct names make the object hold exactly count entries: 32 gives x-h100 to x-h131.
Json page_headers_numbered(std::size_t count) {
    Json headers = Json::object();
    for (std::size_t index = 0; index < count; ++index) {
        headers["x-h" + std::to_string(100 + index)] = "v";
    }
    return headers;
}

// Runs in two halves on one relay. First come requests just past a limit, which must leave the
// relay untouched, then requests exactly at the limits, which must get through.
TEST_F(HostRequestsOverIpc, TheTimeOutAndTheRulesComeBeforeAnythingIsSent) {
    const std::string url = m_relay->url("/");
    // Pads the URL to exactly 2048 bytes: a url of 24 bytes gets 2024 letters. One more "a" in the
    // table below makes it 2049 and refused.
    const std::string longest = url + std::string(2048 - url.size(), 'a');
    // With the 32 good headers this makes 33, breaking the count rule and the name rule together.
    // The refusal expected below is the one for size, which shows that the count is checked before
    // the names.
    Json too_many = page_headers_numbered(32);
    too_many["bad name"] = "v";
    struct Case {
        const char* name;
        Json request;
        std::string refusal;
    };
    const std::string range = "Host request timeout must be between 1 and 180000 milliseconds";
    // Most rows break one rule; the first breaks two, an http URL and a zero time-out, and must be
    // refused for the time-out. Sizes are one past the limit: 1048577 is 1024 * 1024 + 1.
    const Case cases[] = {
        {"timeoutMs 0, before the rules", {{"url", "http://x"}, {"timeoutMs", 0}}, range},
        {"timeoutMs 180,001", {{"url", url}, {"timeoutMs", 180001}}, range},
        {"2,049 bytes", {{"url", longest + "a"}}, "Invalid host request URL"},
        {"http", {{"url", "http://127.0.0.1/"}}, "Host requests require HTTPS without URL credentials"},
        {"a lower-case method", {{"url", url}, {"method", "get"}}, "Invalid host request method"},
        {"a body over 1 MiB",
         {{"url", url}, {"method", "POST"}, {"body", std::string(1048577, 'b')}},
         "Host request body is too large"},
        {"33 headers with a bad name",
         {{"url", url}, {"headers", too_many}},
         "Host request headers are too large"},
        {"a cookie", {{"url", url}, {"headers", {{"Cookie", "a=b"}}}}, "Host request header is not allowed"},
        {"a control byte", {{"url", url}, {"headers", {{"x", "a\x01"}}}}, "Invalid host request header"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(request(each.request), refused_with(each.refusal));
    }
    // Has to stand before the accepted requests, since the count covers the relay's whole life.
    // Counting connections is stricter than counting requests: a connection opened and then
    // dropped would show here.
    EXPECT_EQ(m_relay->connections_accepted(), 0u);
    // The same limits from the allowed side: 2048 bytes, 180000 ms, a body of 1048576 bytes and 32
    // headers. A null timeoutMs is accepted too, not refused as out of range.
    const Json accepted[] = {
        {{"url", longest}},
        {{"url", url}, {"timeoutMs", 180000}},
        {{"url", url}, {"timeoutMs", nullptr}},
        {{"url", url}, {"method", "PUT"}, {"body", std::string(1048576, 'b')}},
        {{"url", url}, {"headers", page_headers_numbered(32)}},
    };
    for (const Json& each : accepted) {
        // Cut to 120 characters because the PUT case would otherwise put its 1 MiB body into the
        // trace.
        SCOPED_TRACE(each.dump().substr(0, 120));
        const Json answer = request(each);
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["ok"]["status"], 200);
    }
    // 1 ms is the lowest value allowed, but the call may or may not finish in that time. The one
    // outcome ruled out is the range refusal.
    EXPECT_NE(request({{"url", url}, {"timeoutMs", 1}}), refused_with(range));
}

TEST_F(HostRequestsOverIpc, AnUndeclaredOriginOrAnUnknownRevisionSendsNothing) {
    // Another port on the same address is another origin, and so is "localhost" below, although it
    // commonly reaches the same machine. The declared text is matched, not the address it resolves
    // to.
    const std::string other_port = "https://127.0.0.1:" + std::to_string(m_relay->port() + 1) + "/";
    EXPECT_EQ(request({{"url", other_port}}), refused_with("Host request origin is not declared"));
    EXPECT_EQ(request({{"url", "https://localhost:" + std::to_string(m_relay->port()) + "/"}}),
              refused_with("Host request origin is not declared"));
    // The URL is the declared one here, so the refusal can come from nothing but the revision, 64
    // letters "f" that the install did not return.
    EXPECT_EQ(request({{"url", m_relay->url("/")}}, std::string(64, 'f')),
              refused_with("Host request is unavailable"));
    EXPECT_EQ(m_relay->connections_accepted(), 0u);
}

TEST_F(HostRequestsOverIpc, TheRelaySeesOnlyWhatThePageWroteOnAConnectionPerCall) {
    ScriptedReply first = ScriptedReply::with_body(200, "{}");
    // Path=/ covers /two as well, so a host that kept cookies would send this one with the second
    // call. The check for "cookie" on both requests rules that out.
    first.headers.push_back({"Set-Cookie", "session=1; Path=/"});
    m_relay->enqueue(first);
    // Json keeps its keys in byte order, which puts "X-Token" before "x-token". The two names
    // differ just in case, and the later value, "lower", is the one that must arrive, once.
    const Json page_headers = {{"X-Token", "upper"}, {"x-token", "lower"}, {"Authorization", "Bearer t"}};
    ASSERT_TRUE(get("/one", {{"headers", page_headers}}).contains("ok"));
    ASSERT_TRUE(get("/two", {{"headers", {{"Accept", "application/json"}}}}).contains("ok"));
    const auto requests = m_relay->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compares names byte for byte, so it can tell "x-token" from "X-Token" as received and can
    // count duplicates, which looking up a single value would hide.
    const auto named = [](const testing::RecordedRequest& request, std::string_view name) {
        return std::ranges::count_if(request.headers,
                                     [&](const auto& header) { return header.name == name; });
    };
    for (const auto& received : requests) {
        SCOPED_TRACE(received.target);
        EXPECT_EQ(received.method, "GET");
        EXPECT_EQ(received.version, 11u);
        EXPECT_EQ(received.offered_protocols, std::vector<std::string>{"http/1.1"});
        EXPECT_FALSE(received.header("user-agent"));
        EXPECT_FALSE(received.header("cookie"));
        EXPECT_FALSE(received.header("accept-encoding"));
    }
    EXPECT_EQ(named(requests[0], "x-token"), 1);
    EXPECT_EQ(named(requests[0], "X-Token"), 0);
    EXPECT_EQ(requests[0].header("x-token"), "lower");
    EXPECT_EQ(named(requests[0], "authorization"), 1);
    EXPECT_EQ(requests[0].header("accept"), "*/*");
    EXPECT_EQ(named(requests[1], "accept"), 1);
    EXPECT_EQ(requests[1].header("accept"), "application/json");
    // Two calls to the same origin, one after the other, must still use different connections.
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

// Assigning the list drops whatever headers with_body() set, so the caller must supply
// Content-Length itself: 2, for the body "{}".
ScriptedReply with_headers(std::vector<platform::net::HttpHeader> headers) {
    ScriptedReply reply = ScriptedReply::with_body(200, "{}", "");
    reply.headers = std::move(headers);
    return reply;
}

// Content-Length is the first line, so numbering starts at 1: a count of 64 gives it plus X-H101
// to X-H163.
std::vector<platform::net::HttpHeader> answer_lines_numbered(std::size_t count) {
    std::vector<platform::net::HttpHeader> lines = {{"Content-Length", "2"}};
    for (std::size_t index = 1; index < count; ++index) {
        lines.push_back({"X-H" + std::to_string(100 + index), "v"});
    }
    return lines;
}

TEST_F(HostRequestsOverIpc, AnswersAreReadAsTheyCameWithinTheirBounds) {
    // Builds a complete successful answer, so that comparing with it also catches headers that
    // should have been left out.
    const auto answer = [](int status, Json headers, std::string body) {
        return Json{{"ok", {{"status", status}, {"headers", std::move(headers)}, {"body", std::move(body)}}}};
    };
    auto sixty_four = answer_lines_numbered(64);
    // Adds three lines that the host leaves out, 67 in total. This reply is accepted while one of
    // 65 ordinary lines is refused, so lines left out do not count towards the limit of 64.
    auto sixty_four_and_skipped = sixty_four;
    sixty_four_and_skipped.push_back({"Set-Cookie", "a=1"});
    sixty_four_and_skipped.push_back({"Set-Cookie", "b=2"});
    sixty_four_and_skipped.push_back({"X-Name", "caf\xC3\xA9"});
    std::string utf8_body = "caf\xC3\xA9";
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json request;
        std::function<void(const Json&)> check;
    };
    // Each row pairs a scripted reply with a check of its answer. The 16 MiB limit is passed with
    // a chunked reply, which declares no total length, so the excess must be noticed while
    // reading. The lambdas capture by reference and run inside this test, while answer and m_relay
    // still exist.
    const Case cases[] = {
        {"a redirect is returned as it came",
         ScriptedReply::redirect(302, m_relay->url("/next")),
         {},
         [&](const Json& got) {
             EXPECT_EQ(got["ok"]["status"], 302);
             EXPECT_EQ(got["ok"]["headers"]["location"], m_relay->url("/next"));
         }},
        {"404",
         ScriptedReply::with_body(404, "missing", "text/plain"),
         {},
         [&](const Json& got) {
             EXPECT_EQ(got,
                       answer(404, {{"content-length", "7"}, {"content-type", "text/plain"}}, "missing"));
         }},
        {"500",
         ScriptedReply::with_body(500, utf8_body, ""),
         {},
         [&](const Json& got) {
             // "caf" plus a two-byte letter makes the length 5. Non-ASCII text is kept in a body,
             // although it gets a header value skipped.
             EXPECT_EQ(got, answer(500, {{"content-length", "5"}}, utf8_body));
         }},
        {"64 lines, cookies and a non-ASCII value skipped",
         with_headers(sixty_four_and_skipped),
         {},
         [&](const Json& got) {
             // A fatal assertion inside the lambda leaves just the lambda, so the loop goes on to
             // the next case.
             ASSERT_TRUE(got.contains("ok")) << got.dump();
             EXPECT_EQ(got["ok"]["headers"].size(), 64u);
             EXPECT_FALSE(got["ok"]["headers"].contains("set-cookie"));
             EXPECT_FALSE(got["ok"]["headers"].contains("x-name"));
         }},
        {"65 lines",
         with_headers(answer_lines_numbered(65)),
         {},
         [&](const Json& got) { EXPECT_EQ(got, refused_with("Host response headers are too large")); }},
        {"a header three times",
         with_headers({{"Content-Length", "2"}, {"X-A", "1"}, {"X-A", "2"}, {"x-a", "3"}}),
         {},
         [&](const Json& got) {
             // Names are folded to lower case and the last of the repeated values wins; they are
             // not joined into "1, 2, 3".
             EXPECT_EQ(got, answer(200, {{"content-length", "2"}, {"x-a", "3"}}, "{}"));
         }},
        {"16 MiB",
         ScriptedReply::generated_body(16777216, "abc", ""),
         {},
         [&](const Json& got) {
             // Leaves the answer out of the failure message, as it may hold 16 MiB.
             ASSERT_TRUE(got.contains("ok"));
             EXPECT_EQ(got["ok"]["body"].get<std::string>().size(), 16777216u);
         }},
        {"16 MiB and one byte, chunked",
         ScriptedReply::chunked(200, std::string(16777217, 'a'), 1048576),
         {},
         [&](const Json& got) { EXPECT_EQ(got, refused_with("Host response is too large")); }},
        {"an image",
         ScriptedReply::with_body(200, std::string("\xFF\xD8\xFF\xE0", 4), "image/jpeg"),
         {},
         [&](const Json& got) { EXPECT_EQ(got, refused_with("Host response is not UTF-8")); }},
        {"HEAD",
         ScriptedReply::declaring_length(5, ""),
         {{"method", "HEAD"}},
         [&](const Json& got) {
             // A HEAD answer declares 5 bytes and carries none. That must not be mistaken for a
             // body that was cut off.
             EXPECT_EQ(got, answer(200, {{"content-length", "5"}, {"content-type", "application/json"}}, ""));
         }},
        {"cut off in the body",
         ScriptedReply::cut_midway("abcdef", 2),
         {},
         [&](const Json& got) { EXPECT_EQ(got, refused_with("Host response failed")); }},
        {"closed without an answer",
         ScriptedReply::close_without_answer(),
         {},
         [&](const Json& got) { EXPECT_EQ(got, refused_with("Host request failed")); }},
        {"a stall past the time-out",
         ScriptedReply::stall_after_head("abcdef", 2),
         {{"timeoutMs", 300}},
         [&](const Json& got) { EXPECT_EQ(got, refused_with("Host request timed out")); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Queued right before its call, so that replies and cases stay in step; a reply left
        // unused would be served to the next case.
        m_relay->enqueue(each.reply);
        each.check(get("/answer", each.request));
    }
    // One request per case proves that the redirect was not followed and that the calls which
    // failed or timed out were not tried again.
    EXPECT_EQ(m_relay->requests().size(), std::size(cases));
}

// Started before the host, whose environment names it.
struct StartedProxy {
    std::unique_ptr<testing::ConnectProxy> proxy = [] {
        auto started = testing::ConnectProxy::start();
        if (!started) {
            throw std::runtime_error(started.error());
        }
        return std::move(*started);
    }();
};

// Base classes are built in the order listed, so proxy is set by the time its URL is passed to
// HostRequestsOverIpc. Swapping the bases would read the pointer before it is initialized. The
// order also keeps the proxy alive until the host is gone.
class HostRequestsThroughAProxy : public StartedProxy, public HostRequestsOverIpc {
protected:
    HostRequestsThroughAProxy() : HostRequestsOverIpc({{"https_proxy", proxy->url()}}) {}
};

TEST_F(HostRequestsThroughAProxy, TheEnvironmentsProxyCarriesTheRequest) {
    const Json answer = get("/through");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    // The proxy sees one CONNECT naming the relay's address and port. Together with the single
    // request counted at the relay, this shows that the call went through the tunnel and not
    // around it.
    EXPECT_EQ(proxy->request_lines(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(m_relay->port()) + " HTTP/1.1"});
    EXPECT_EQ(m_relay->requests().size(), 1u);
}

}  // namespace
}  // namespace zuvo::app::plugin_host
