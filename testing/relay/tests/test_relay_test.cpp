// The loopback relay itself: reply order, recording and connection keeping.
#include <gtest/gtest.h>

#include <future>

#include "testing/http_exchange.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {
namespace {

using platform::net::HttpClient;
using platform::net::HttpRequest;
using platform::net::HttpTransferOutcome;

class TestRelayTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so no test runs with a null relay.
    void SetUp() override {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        platform::net::HttpClientOptions options;
        // The client gets the relay's own certificate authority, which it needs to accept the
        // relay's certificate.
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        client = *HttpClient::create(options);
    }

    std::string get(const std::string& target, std::vector<HttpHeader> headers = {}) {
        return status_and_body(*client,
                               HttpRequest{"GET", relay->url(target), std::move(headers), std::nullopt});
    }

    // Members are destroyed in reverse order, so the fixture lets go of the client before the
    // relay goes.
    std::unique_ptr<TestRelay> relay;
    std::shared_ptr<HttpClient> client;
};

TEST_F(TestRelayTest, TargetRepliesComeFirstThenTheQueueThenTheDefault) {
    relay->enqueue(ScriptedReply::with_body(201, "queued"));
    // The key is the whole target, query included. It is scripted after the queued reply yet
    // answered first, so the order of the calls does not decide.
    relay->enqueue_for("/b?x=1", ScriptedReply::with_body(202, "for b"));
    relay->set_default_reply(ScriptedReply::with_body(203, "default"));
    EXPECT_EQ(get("/b?x=1"), "202 for b");
    EXPECT_EQ(get("/b?x=1"), "201 queued");
    EXPECT_EQ(get("/a"), "203 default");

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/b?x=1");
    EXPECT_EQ(requests[2].target, "/a");
    // Connections count from 1, and the third request still travels on the first one.
    EXPECT_EQ(requests[2].connection, 1u);
}

TEST_F(TestRelayTest, AGeneratedBodyRepeatsItsPatternToItsLengthOnAKeptConnection) {
    // The length is 3145735, one more than a multiple of 3, so the last pattern is cut after its
    // "a" and the body ends in "bca".
    const std::uint64_t length = 3 * 1'048'576 + 7;
    relay->enqueue(ScriptedReply::generated_body(length, "abc", "image/png"));
    const std::string answer = get("/media/x");
    // The 4 is the "200 " that status_and_body puts before the body.
    ASSERT_EQ(answer.size(), 4 + length);
    EXPECT_TRUE(answer.starts_with("200 abcabc"));
    // The step is 2 modulo 3, so the samples expect "a", "c", "b" in turn and a shifted pattern
    // shows up at once.
    for (std::uint64_t index = 0; index < length; index += 65'537) {
        ASSERT_EQ(answer[4 + index], "abc"[index % 3]) << index;
    }
    EXPECT_TRUE(answer.ends_with("bca"));
    // With the queue used up, the relay's built-in default answers. The single connection shows
    // that the client read the long body exactly to its end.
    EXPECT_EQ(get("/"), "200 {}");
    EXPECT_EQ(relay->connections_accepted(), 1u);
}

TEST_F(TestRelayTest, WhileDownCutsItsConnectionsAndTakesNoneThenServesAgainOnItsPort) {
    relay->set_default_reply(ScriptedReply::with_body(200, "up"));
    EXPECT_EQ(get("/"), "200 up");
    const std::string before = relay->url("/");
    relay->set_down(true);
    // Status 0 with an empty body stands for a transfer that got no response.
    EXPECT_EQ(get("/"), "0 ") << "a kept connection and a new one both fail";
    relay->set_down(false);
    EXPECT_EQ(get("/"), "200 up");
    EXPECT_EQ(relay->url("/"), before);
}

TEST_F(TestRelayTest, KeepsConnectionsUnlessTheClientClosesThem) {
    get("/", {{"Connection", "close"}});
    get("/");
    get("/");
    // The first request asks for its connection to be closed, so the second opens another and the
    // third reuses that one.
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].connection, 1u);
    EXPECT_EQ(requests[1].connection, 2u);
    EXPECT_EQ(requests[2].connection, 2u);
    EXPECT_EQ(requests[0].header("connection"), "close");
}

TEST_F(TestRelayTest, WaitsForRequestsThatGetNoAnswer) {
    relay->enqueue(ScriptedReply::never_answer());
    // The callback holds a reference to this promise, so the test must not end before the outcome
    // has arrived.
    std::promise<HttpTransferOutcome> done;
    const auto transfer = client->start(
        HttpRequest{"POST", relay->url("/events"), {}, std::string("{}")}, std::make_shared<CollectingSink>(),
        [&done](platform::net::HttpTransferResult result) { done.set_value(result.outcome); });
    // Waiting until the relay has recorded the request makes the cancel hit a transfer in flight,
    // not one still unsent.
    const auto requests = relay->wait_for_requests(1, std::chrono::seconds(10));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "{}");
    client->cancel(transfer);
    EXPECT_EQ(done.get_future().get(), HttpTransferOutcome::Cancelled);
}

}  // namespace
}  // namespace zuvo::testing
