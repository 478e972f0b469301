// The HTTP client against the loopback test relay: what it refuses to do on its own, streaming,
// cancellation and many transfers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/cancellation.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/http_transfer.hpp"
#include "platform/net/streamed_http_answer.hpp"
#include "platform/runtime.hpp"
#include "testing/http_exchange.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::platform::net {
namespace {

using zuvo::testing::CollectingSink;
using zuvo::testing::ScriptedReply;
using zuvo::testing::TestRelay;
using namespace std::chrono_literals;

// Gives each test its own relay and a client that trusts the relay's certificate authority, so
// queued replies and connection counts never carry over from one test to the next.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        HttpClientOptions options;
        // The authority comes from the running relay, so the relay has to start before the client
        // is created.
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        auto created = HttpClient::create(options);
        ASSERT_TRUE(created) << created.error();
        client = *created;
    }

    // Sends a GET and blocks the test's thread until the completion callback has run. The callback
    // refers to a promise on this stack frame, which is sound only because the function does not
    // return before the result is set.
    HttpTransferResult transfer(std::shared_ptr<HttpResponseSink> sink, std::string path = "/") {
        std::promise<HttpTransferResult> done;
        client->start({"GET", relay->url(path), {}, std::nullopt}, std::move(sink),
                      [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
        return done.get_future().get();
    }

    // Declared before the client and therefore destroyed after it, so the relay is still there
    // while the fixture lets go of the client.
    std::unique_ptr<TestRelay> relay;
    std::shared_ptr<HttpClient> client;
};

// The variables are set after the client was created, so the test covers a lookup made at the time
// of the transfer. If one of them counted, the request would go to port 9 instead of the relay.
TEST_F(HttpClientTest, IgnoresProxiesNamedByTheEnvironment) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    const auto sink = std::make_shared<CollectingSink>();
    const HttpTransferResult result = transfer(sink);
    // Cleared before the expectations, so later tests in this process do not inherit the proxy.
    // Values set before the test are removed, not restored.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    EXPECT_EQ(result.outcome, HttpTransferOutcome::Completed) << result.detail;
    EXPECT_EQ(sink->body, "{}");
}

// Covers line breaks in a value, in a name and in the method, a zero byte, a space in a name, and
// an empty name or method. Each must fail inside the client, which the relay's connection count
// confirms.
TEST_F(HttpClientTest, RefusesMethodsAndHeadersThatWouldSplitTheRequestBeforeSendingAByte) {
    struct Case {
        std::string method;
        HttpHeader header;
    };
    const std::vector<Case> refused{
        {"GET", {"X-Note", "fine\r\nX-Injected: yes"}},
        {"GET", {"X-Note", "fine\nX-Injected: yes"}},
        {"GET", {"X-Note", std::string("cut\0short", 9)}},
        {"GET", {"X-Injected: yes\r\nX-Note", "fine"}},
        {"GET", {"X Note", "fine"}},
        {"GET", {"", "fine"}},
        {"GET / HTTP/1.1\r\nX-Injected: yes\r\n\r\nGET", {"X-Note", "fine"}},
        {"", {"X-Note", "fine"}},
    };
    for (const Case& item : refused) {
        std::promise<HttpTransferResult> done;
        client->start({item.method, relay->url("/"), {item.header}, std::nullopt},
                      std::make_shared<CollectingSink>(),
                      [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
        const HttpTransferResult result = done.get_future().get();
        EXPECT_EQ(result.outcome, HttpTransferOutcome::FailedBeforeHead) << item.header.name;
    }
    // A failed outcome alone could also come from a relay that turned the request down; zero
    // connections show that the client never got as far as connecting.
    EXPECT_EQ(relay->connections_accepted(), 0u);

    // Tabs and visible text pass, and arrive as one header; an empty or blank value is sent too.
    std::promise<HttpTransferResult> done;
    client->start(
        {"GET", relay->url("/"), {{"X-Note", "a\tb: c"}, {"X-Empty", ""}, {"X-Blank", "  "}}, std::nullopt},
        std::make_shared<CollectingSink>(),
        [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
    EXPECT_EQ(done.get_future().get().outcome, HttpTransferOutcome::Completed);
    const auto received = relay->requests();
    ASSERT_EQ(received.size(), 1u);
    // The colon inside the value must not be taken for the end of a name.
    EXPECT_EQ(received[0].header("X-Note"), "a\tb: c");
    EXPECT_EQ(received[0].header("X-Empty"), "");
    // Blanks around a header value are not part of it in HTTP, so the two spaces arrive as an
    // empty value while the header itself is still present.
    EXPECT_EQ(received[0].header("X-Blank"), "");
    EXPECT_FALSE(received[0].header("X-Injected").has_value());
}

TEST_F(HttpClientTest, StreamsTheBodyInChunksAndStopsWhenTheSinkSaysSo) {
    const std::string body(300'000, 'z');
    // A chunked reply announces no length, which is why `content_length` is expected to be empty
    // below. At 8192 bytes a chunk, 300000 bytes take 37 chunks.
    relay->enqueue(ScriptedReply::chunked(200, body, 8192));
    const auto streamed = std::make_shared<CollectingSink>();
    EXPECT_EQ(transfer(streamed).outcome, HttpTransferOutcome::Completed);
    EXPECT_EQ(streamed->body, body);
    // Only more than one piece is required, because the pieces a sink is given need not match the
    // chunks the server sent.
    EXPECT_GT(streamed->chunks, 1);
    EXPECT_FALSE(streamed->head.content_length);

    relay->enqueue(ScriptedReply::with_body(201, body));
    const auto stopped = std::make_shared<CollectingSink>(SinkDecision::Stop);
    EXPECT_EQ(transfer(stopped).outcome, HttpTransferOutcome::StoppedBySink);
    EXPECT_EQ(stopped->head.status, 201);
    EXPECT_EQ(stopped->head.content_length, body.size());
    // A sink that stops still keeps the head, with its status and announced length, but none of
    // the body.
    EXPECT_EQ(stopped->body, "");
}

TEST_F(HttpClientTest, CancellingTheAwaitingCoroutineEndsTheTransfer) {
    // Kept for its own target: on a slow machine the cancellation may come before the request
    // reaches the relay, and the later transfer must not be given the silence instead.
    relay->enqueue_for("/silent", ScriptedReply::never_answer());
    Runtime runtime;
    const auto started = std::chrono::steady_clock::now();
    // Named steps, not temporaries inside the co_await expression (g++ 12 destroys those twice).
    auto raced = [](std::shared_ptr<HttpClient> shared, std::string url) -> Task<bool> {
        SteadyClock clock;
        HttpRequest request{"GET", std::move(url), {}, std::nullopt};
        auto sending =
            run_transfer(std::move(shared), std::move(request), std::make_shared<CollectingSink>());
        // Nothing ever fires this signal, so the deadline of 200 ms is the one thing that can
        // interrupt the transfer.
        const CancelSignal never;
        auto outcome = co_await run_until(std::move(sending), never, clock, clock.now() + 200ms);
        // True only for an interruption by the deadline; a transfer that finished, or was
        // interrupted for another reason, gives false and fails the test.
        co_return !outcome && outcome.error() == Interruption::DeadlineExceeded;
    };
    EXPECT_TRUE(runtime.run_to_completion(raced(client, relay->url("/silent"))));
    // The relay stays silent, so a return well within 5 seconds shows that the wait ended with the
    // interruption and not with an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The client is still usable, and a later transfer gets its own answer.
    const auto sink = std::make_shared<CollectingSink>();
    EXPECT_EQ(transfer(sink).outcome, HttpTransferOutcome::Completed);
    EXPECT_EQ(sink->body, "{}");
}

// The client's thread hands the answer over and must not touch the awaiting runtime after that:
// the runtime may end the moment its coroutine has the answer.
TEST_F(HttpClientTest, TheAwaitingRuntimeMayEndAsSoonAsTheAnswerArrives) {
    // A late touch lands on the next round's runtime (often at the same address) or on freed
    // memory: the next answer never arrives, or the address sanitizer reports it.
    for (int round = 0; round < 100; ++round) {
        // The runtime is new in each round while the client is shared by all of them, so the
        // client's thread outlives every runtime it hands an answer to.
        auto runtime = std::make_unique<Runtime>(RuntimeThreads{.asynchronous = 1, .blocking = 1});
        HttpRequest request{"GET", relay->url("/"), {}, std::nullopt};
        auto answer = asio::co_spawn(
            runtime->io_context(),
            run_transfer(client, std::move(request), std::make_shared<CollectingSink>()), asio::use_future);
        // A bounded wait turns an answer that never arrives into a failure naming the round, where
        // a plain `get` would hang.
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_EQ(answer.get().outcome, HttpTransferOutcome::Completed);
        // Destroyed straight after the answer was taken, which is the moment when a late touch by
        // the client's thread would do harm.
        runtime.reset();
    }
}

TEST_F(HttpClientTest, ManyTransfersAtOnceFromManyThreads) {
    Runtime runtime(RuntimeThreads{.asynchronous = 4, .blocking = 1});
    constexpr int count = 40;
    // Starts all 40 transfers before waiting for the first, so that they can overlap. It returns
    // only when all have finished, so none of one wave is still running when the next begins.
    const auto send_wave = [&] {
        std::vector<std::future<HttpTransferResult>> results;
        for (int index = 0; index < count; ++index) {
            HttpRequest request{"GET", relay->url("/n/" + std::to_string(index)), {}, std::nullopt};
            results.push_back(
                asio::co_spawn(runtime.io_context(),
                               run_transfer(client, std::move(request), std::make_shared<CollectingSink>()),
                               asio::use_future));
        }
        for (auto& result : results) {
            EXPECT_EQ(result.get().outcome, HttpTransferOutcome::Completed);
        }
    };
    send_wave();
    const std::size_t first_wave_connections = relay->connections_accepted();
    // The client's own count must agree with what the relay saw.
    EXPECT_EQ(client->connections_opened(), first_wave_connections);
    // The second wave finds the first wave's connections waiting in the cache. When the first
    // wave overlapped less (some transfers ended before others began) the second may need a few
    // more, but never more than one per transfer running at once: a client without reuse would
    // open one per request.
    send_wave();
    // Two waves of 40 make 80 requests over at most 40 connections, so at least half of the
    // requests went over a connection that was already open.
    EXPECT_EQ(relay->requests().size(), static_cast<std::size_t>(2 * count));
    EXPECT_LE(relay->connections_accepted(), static_cast<std::size_t>(count));
}

// A body of `pieces` pieces of `piece_bytes` bytes each, pulled a little apart when asked; it
// fails instead of yielding the piece numbered `failing_piece`.
class CountingBodySource final : public HttpBodySource {
public:
    CountingBodySource(std::size_t pieces, std::size_t piece_bytes,
                       std::optional<std::size_t> failing_piece = std::nullopt,
                       std::chrono::milliseconds pause = 0ms)
        : m_pieces(pieces), m_piece_bytes(piece_bytes), m_failing_piece(failing_piece), m_pause(pause) {}

    // Announced before anything is pulled, so it has to equal what the pulls yield: 3 pieces of
    // 65536 bytes make 196608.
    std::uint64_t length() const override { return m_pieces * m_piece_bytes; }
    std::expected<std::vector<std::byte>, std::string> pull() override {
        // The pause comes before the count, so `pulls` counts only the calls that are past their
        // wait.
        std::this_thread::sleep_for(m_pause);
        const std::size_t index = pulls++;
        // An empty optional equals no index, so without a failing piece this is never true. It is
        // tested before the end of the body, so the failure wins if both fall on the same index.
        if (index == m_failing_piece) {
            return std::unexpected("the disk went away");
        }
        if (index >= m_pieces) {
            // An empty piece marks the end of the body.
            return std::vector<std::byte>();
        }
        // Each piece is filled with one letter chosen by its index, so lost, repeated or swapped
        // pieces show up in the received body. Index 0 gives 'a', 25 gives 'z' and 26 starts again
        // at 'a'.
        return std::vector<std::byte>(m_piece_bytes, static_cast<std::byte>('a' + index % 26));
    }

    // Atomic because a test reads it while the client's side is still pulling.
    std::atomic<std::size_t> pulls{0};

private:
    std::size_t m_pieces;
    std::size_t m_piece_bytes;
    std::optional<std::size_t> m_failing_piece;
    std::chrono::milliseconds m_pause;
};

// The first half checks how a pulled body is framed and that its pieces arrive in order; the
// second half lets the source fail partway and expects its message in the result.
TEST_F(HttpClientTest, APulledBodyIsSentWithItsLengthAnnouncedAndAFailingPullFailsTheRequest) {
    auto source = std::make_shared<CountingBodySource>(3, 65'536);
    HttpRequest request{
        "PUT", relay->url("/upload"), {{"Content-Type", "image/png"}, {"X-Empty", ""}}, std::nullopt};
    request.body_source = source;
    std::promise<HttpTransferResult> done;
    const auto sink = std::make_shared<CollectingSink>();
    client->start(std::move(request), sink, [&done](HttpTransferResult result) { done.set_value(result); });
    EXPECT_EQ(done.get_future().get().outcome, HttpTransferOutcome::Completed);
    const auto received = relay->requests().back();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.header("Content-Length"), "196608");
    EXPECT_EQ(received.header("Content-Type"), "image/png");
    EXPECT_EQ(received.header("X-Empty"), "");
    // Without an Expect header the upload does not ask the server for permission before sending
    // the body.
    EXPECT_EQ(received.header("Expect"), std::nullopt);
    // The length is known in advance, so Content-Length alone frames the body and no chunked
    // encoding is used.
    EXPECT_EQ(received.header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(received.body, std::string(65'536, 'a') + std::string(65'536, 'b') + std::string(65'536, 'c'));
    // Each piece is one pull, and nothing is asked beyond the announced length.
    EXPECT_EQ(source->pulls.load(), 3u);

    const std::size_t before = relay->requests().size();
    HttpRequest failing{"PUT", relay->url("/upload"), {}, std::nullopt};
    // Index 1 fails, so the first 65536 of the announced 196608 bytes are yielded before the
    // request breaks off.
    failing.body_source = std::make_shared<CountingBodySource>(3, 65'536, 1);
    std::promise<HttpTransferResult> failed;
    client->start(std::move(failing), std::make_shared<CollectingSink>(),
                  [&failed](HttpTransferResult result) { failed.set_value(result); });
    const HttpTransferResult result = failed.get_future().get();
    EXPECT_EQ(result.outcome, HttpTransferOutcome::FailedBeforeHead);
    EXPECT_NE(result.detail.find("the disk went away"), std::string::npos) << result.detail;
    // The relay does not list a request whose body never became complete, so the count stays where
    // it was.
    EXPECT_EQ(relay->requests().size(), before);
}

TEST_F(HttpClientTest, CancellingWhileTheBodyIsSentStopsThePulls) {
    // At 2 ms a pull, 10000 pieces take at least 20 seconds. The upload therefore cannot finish by
    // itself within the 5 seconds allowed below, and an early end has to come from the
    // cancellation.
    auto source = std::make_shared<CountingBodySource>(10'000, 1024, std::nullopt, 2ms);
    HttpRequest request{"PUT", relay->url("/upload"), {}, std::nullopt};
    request.body_source = source;
    std::promise<HttpTransferResult> done;
    const TransferId id = client->start(std::move(request), std::make_shared<CollectingSink>(),
                                        [&done](HttpTransferResult result) { done.set_value(result); });
    // Waits until the body is really on its way; a cancellation before the first pull would test
    // something else.
    while (source->pulls.load() < 5) {
        std::this_thread::sleep_for(1ms);
    }
    client->cancel(id);
    auto finished = done.get_future();
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(finished.get().outcome, HttpTransferOutcome::Cancelled);
    // Read after the completion callback and compared again 50 ms later. At 2 ms each, a source
    // still being pulled would have moved on by then.
    const std::size_t pulls = source->pulls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source->pulls.load(), pulls);
    // Far below the 10000 pieces, which shows that the body was not drained before the transfer
    // ended.
    EXPECT_LT(pulls, 1000u);
}

TEST_F(HttpClientTest, ARequestMayCarryItsOwnTimeLimit) {
    relay->enqueue(ScriptedReply::never_answer());
    HttpRequest request{"GET", relay->url("/"), {}, std::nullopt};
    // The limit belongs to this request alone; the fixture's client is created without one of its
    // own.
    request.total_timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    std::promise<HttpTransferResult> done;
    client->start(std::move(request), std::make_shared<CollectingSink>(),
                  [&done](HttpTransferResult result) { done.set_value(result); });
    // Running out of time before an answer counts as a failure before the head, not as a
    // cancellation, since nobody called `cancel`.
    EXPECT_EQ(done.get_future().get().outcome, HttpTransferOutcome::FailedBeforeHead);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Names under .test are reserved and do not resolve publicly, so a completed transfer shows that
// the connection went to the mapped address. The Host header must still carry the name from the
// URL.
TEST(HttpClientConnectTo, ANamedHostIsConnectedToTheLoopbackPeerAndKeepsItsName) {
    auto relay = TestRelay::start(std::vector<std::string>{"api.zuvo.test"});
    ASSERT_TRUE(relay) << relay.error();
    HttpClientOptions options;
    options.additional_certificate_authority_pem = (*relay)->certificate_authority_pem();
    // The form is host, port, then the host and port to connect to instead. The URL below names no
    // port, so it uses 443 for https and matches this entry.
    options.connect_to = {"api.zuvo.test:443:127.0.0.1:" + std::to_string((*relay)->port())};
    auto client = HttpClient::create(options);
    ASSERT_TRUE(client) << client.error();
    std::promise<HttpTransferResult> done;
    (*client)->start({"GET", "https://api.zuvo.test/v1/x", {}, std::nullopt},
                     std::make_shared<CollectingSink>(),
                     [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
    const HttpTransferResult result = done.get_future().get();
    EXPECT_EQ(result.outcome, HttpTransferOutcome::Completed) << result.detail;
    const auto received = (*relay)->requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("Host"), "api.zuvo.test");
    EXPECT_EQ(received[0].target, "/v1/x");
}

// Trust is the client's own: an authority added for one client is not trusted by another made
// before or after it, whichever of them connects first, and every new connection checks again.
TEST_F(HttpClientTest, AnAddedAuthorityIsTrustedOnlyByTheClientGivenIt) {
    HttpClientOptions fresh;
    // A kept connection would skip the certificate check in the second round, so each request has
    // to open its own.
    fresh.fresh_connection_per_request = true;
    const std::shared_ptr<HttpClient> plain_before = *HttpClient::create(fresh);
    HttpClientOptions trusting = fresh;
    trusting.additional_certificate_authority_pem = relay->certificate_authority_pem();
    const std::shared_ptr<HttpClient> trusting_client = *HttpClient::create(trusting);
    const std::shared_ptr<HttpClient> plain_after = *HttpClient::create(fresh);
    const auto outcome = [&](HttpClient& chosen) {
        std::promise<HttpTransferResult> done;
        chosen.start({"GET", relay->url("/"), {}, std::nullopt}, std::make_shared<CollectingSink>(),
                     [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
        return done.get_future().get().outcome;
    };
    // The trusting client connects first in each round, so anything it shared with the others
    // would already be in place when they try. The second round repeats this after a success and
    // two refusals.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(outcome(*trusting_client), HttpTransferOutcome::Completed) << round;
        EXPECT_EQ(outcome(*plain_before), HttpTransferOutcome::FailedBeforeHead) << round;
        EXPECT_EQ(outcome(*plain_after), HttpTransferOutcome::FailedBeforeHead) << round;
    }
    // One connection for each of the two rounds, which confirms that the check really ran again.
    EXPECT_EQ(trusting_client->connections_opened(), 2u);
}

TEST_F(HttpClientTest, AClientWithoutTheDefaultAcceptSendsOnlyTheAcceptItIsGiven) {
    HttpClientOptions options;
    options.additional_certificate_authority_pem = relay->certificate_authority_pem();
    options.default_accept = false;
    auto bare = HttpClient::create(options);
    ASSERT_TRUE(bare) << bare.error();
    // The loop variable is a copy of each list, which is why it may be moved into the request.
    for (std::vector<HttpHeader> headers : {std::vector<HttpHeader>{}, {{"Accept", "text/plain"}}}) {
        std::promise<HttpTransferResult> done;
        (*bare)->start({"GET", relay->url("/"), std::move(headers), std::nullopt},
                       std::make_shared<CollectingSink>(),
                       [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
        EXPECT_EQ(done.get_future().get().outcome, HttpTransferOutcome::Completed);
    }
    // The fixture's client keeps the default and serves as the contrast. Each transfer ends before
    // the next starts, so the relay's list is in the order sent.
    EXPECT_EQ(transfer(std::make_shared<CollectingSink>()).outcome, HttpTransferOutcome::Completed);
    const auto received = relay->requests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].header("Accept"), std::nullopt);
    EXPECT_EQ(received[1].header("Accept"), "text/plain");
    EXPECT_EQ(received[2].header("Accept"), "*/*");
}

}  // namespace
}  // namespace zuvo::platform::net

namespace zuvo::platform::net {
namespace {

// A request on a kept connection that the server closes unanswered is sent again by libcurl on
// its own; a client with a connection per request sends it exactly once.
TEST_F(HttpClientTest, AConnectionPerRequestNeverSendsARequestTwice) {
    // The expected count includes a resend. On a kept connection the relay sees the first request,
    // the second one that it drops, and the second again: 3. With a fresh connection each time it
    // sees 2, and the drop is reported as a failure.
    struct Case {
        bool fresh_connection_per_request;
        std::size_t requests_received;
        HttpTransferOutcome second_outcome;
    };
    const Case cases[] = {
        {false, 3, HttpTransferOutcome::Completed},
        {true, 2, HttpTransferOutcome::FailedBeforeHead},
    };
    for (const Case& entry : cases) {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        const std::unique_ptr<TestRelay> server = std::move(*started);
        HttpClientOptions options;
        options.additional_certificate_authority_pem = server->certificate_authority_pem();
        options.fresh_connection_per_request = entry.fresh_connection_per_request;
        const std::shared_ptr<HttpClient> own_client = *HttpClient::create(options);
        server->enqueue(ScriptedReply::with_body(200, "first"));
        // Meets the second request. A resend finds the queue empty and gets the relay's ordinary
        // answer, so the kept connection ends in success.
        server->enqueue(ScriptedReply::close_without_answer());
        std::vector<HttpTransferOutcome> outcomes;
        for (int index = 0; index < 2; ++index) {
            std::promise<HttpTransferResult> done;
            // A POST matters here, because sending it twice could carry out its effect twice.
            own_client->start({"POST", server->url("/once"), {}, std::string("body")},
                              std::make_shared<CollectingSink>(),
                              [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
            outcomes.push_back(done.get_future().get().outcome);
        }
        EXPECT_EQ(outcomes[0], HttpTransferOutcome::Completed);
        EXPECT_EQ(outcomes[1], entry.second_outcome) << entry.fresh_connection_per_request;
        EXPECT_EQ(server->requests().size(), entry.requests_received) << entry.fresh_connection_per_request;
        if (entry.fresh_connection_per_request) {
            EXPECT_EQ(server->connections_accepted(), 2u);
        }
    }
}

// Pulls the whole body, waiting between pieces, and gives it or the transfer's failure.
Task<std::expected<std::string, HttpTransferOutcome>> pull_body(StreamedHttpAnswer& answer,
                                                                std::size_t& most_held) {
    std::string body;
    for (;;) {
        // Sampled just before each pull, when the most is likely to be waiting. The caller's
        // earlier reading is kept as the starting value, so its final check covers the idle time
        // as well.
        most_held = std::max(most_held, answer.held_bytes());
        auto chunk = co_await answer.next_chunk();
        if (!chunk) {
            // Only the outcome is passed on; the bytes gathered before the failure are dropped.
            co_return std::unexpected(chunk.error().outcome);
        }
        if (!*chunk) {
            co_return body;
        }
        body.append(**chunk);
    }
}

TEST_F(HttpClientTest, AStreamedAnswerIsPulledAfterItsHeadAndPausesWhileTheReaderLagsBehind) {
    Runtime runtime;
    std::string large(8 * 1024 * 1024, '\0');
    for (std::size_t index = 0; index < large.size(); ++index) {
        // The pattern repeats every 253 bytes, which divides no power of two, so a lost or
        // repeated block of such a size shifts everything after it and fails the comparison.
        large[index] = static_cast<char>(index * 7 % 253);
    }
    relay->enqueue(ScriptedReply::with_body(206, large, "video/mp4"));
    // The 8 MiB body is 128 times this, so the transfer has to pause and resume many times before
    // it is through.
    constexpr std::size_t read_ahead = 65'536;
    auto opened = runtime.run_to_completion(
        open_streamed_answer(client, {"GET", relay->url("/"), {}, std::nullopt}, read_ahead));
    ASSERT_TRUE(opened) << opened.error().detail;
    StreamedHttpAnswer& answer = **opened;
    EXPECT_EQ(answer.head().status, 206);
    EXPECT_EQ(answer.head().content_length, large.size());
    // Nobody reads for a while: the transfer holds back instead of taking in the 8 MiB.
    std::this_thread::sleep_for(300ms);
    std::size_t most_held = answer.held_bytes();
    EXPECT_LE(most_held, read_ahead);
    // Rules out the trivial pass where nothing was read ahead at all.
    EXPECT_GT(most_held, 0u);
    const auto body = runtime.run_to_completion(pull_body(answer, most_held));
    ASSERT_TRUE(body);
    // Compared as a plain condition, so a mismatch does not print 8 MiB of bytes.
    EXPECT_TRUE(*body == large);
    EXPECT_LE(most_held, read_ahead);

    // A body cut short fails at the reader's pull, after what did arrive.
    relay->enqueue(ScriptedReply::cut_midway(std::string(100'000, 'x'), 40'000));
    auto cut =
        runtime.run_to_completion(open_streamed_answer(client, {"GET", relay->url("/"), {}, std::nullopt}));
    // The head did arrive, so opening succeeds and the break shows only while the body is pulled.
    ASSERT_TRUE(cut);
    std::size_t ignored = 0;
    EXPECT_EQ(runtime.run_to_completion(pull_body(**cut, ignored)),
              std::unexpected(HttpTransferOutcome::FailedDuringBody));

    // No head at all is the transfer's result; dropping an unread answer ends its transfer.
    relay->enqueue(ScriptedReply::close_without_answer());
    auto refused =
        runtime.run_to_completion(open_streamed_answer(client, {"GET", relay->url("/"), {}, std::nullopt}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().outcome, HttpTransferOutcome::FailedBeforeHead);
    relay->enqueue(ScriptedReply::stall_after_head(std::string(100'000, 'y'), 10));
    auto stalled =
        runtime.run_to_completion(open_streamed_answer(client, {"GET", relay->url("/"), {}, std::nullopt}));
    ASSERT_TRUE(stalled);
    // Resets the pointer inside the expected value, which destroys the answer. Its transfer has no
    // result yet, so the destructor cancels it.
    stalled->reset();
    relay->enqueue(ScriptedReply::with_body(200, "after"));
    const auto sink = std::make_shared<CollectingSink>();
    EXPECT_EQ(transfer(sink).outcome, HttpTransferOutcome::Completed);
    // The next transfer gets its own reply, so the abandoned one neither blocks the client nor
    // takes what was queued after it.
    EXPECT_EQ(sink->body, "after");
}

}  // namespace
}  // namespace zuvo::platform::net

namespace zuvo::platform::net {
namespace {

// A connection idle for longer than the client's age is closed rather than reused.
TEST_F(HttpClientTest, AConnectionIdleForLongerThanItsAgeIsNotReused) {
    struct Case {
        std::chrono::seconds idle_connection_age;
        std::uint64_t connections;
    };
    // Both cases pause for 2.1 seconds between two requests. That is past an age of 1 second, so a
    // second connection is opened, and well within 60 seconds, where one connection serves both.
    const Case cases[] = {{1s, 2}, {60s, 1}};
    for (const Case& entry : cases) {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        const std::unique_ptr<TestRelay> server = std::move(*started);
        HttpClientOptions options;
        options.additional_certificate_authority_pem = server->certificate_authority_pem();
        options.idle_connection_age = entry.idle_connection_age;
        const std::shared_ptr<HttpClient> own_client = *HttpClient::create(options);
        for (int index = 0; index < 2; ++index) {
            if (index == 1) {
                // More than a whole second beyond the shorter age, so an age counted in whole
                // seconds still sees 2 against 1.
                std::this_thread::sleep_for(2100ms);
            }
            std::promise<HttpTransferResult> done;
            own_client->start({"GET", server->url("/"), {}, std::nullopt}, std::make_shared<CollectingSink>(),
                              [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
            EXPECT_EQ(done.get_future().get().outcome, HttpTransferOutcome::Completed);
        }
        EXPECT_EQ(own_client->connections_opened(), entry.connections) << entry.idle_connection_age.count();
        // Checked on the relay's side too, so the result does not rest on the client's own
        // counter.
        EXPECT_EQ(server->connections_accepted(), entry.connections) << entry.idle_connection_age.count();
    }
}

}  // namespace
}  // namespace zuvo::platform::net
