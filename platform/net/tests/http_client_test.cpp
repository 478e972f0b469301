// The HTTP client against the loopback test relay: what it refuses to do on its own, streaming,
// cancellation and many transfers at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "platform/net/http_client.hpp"
#include "platform/net/http_transfer.hpp"
#include "platform/runtime.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::platform::net {
namespace {

using zuvo::testing::ScriptedReply;
using zuvo::testing::TestRelay;
using namespace std::chrono_literals;

// Keeps everything it is given; stops at the head when asked to.
class CollectingSink final : public HttpResponseSink {
public:
    explicit CollectingSink(SinkDecision at_head = SinkDecision::Continue) : m_at_head(at_head) {}

    SinkDecision accept_head(const HttpResponseHead& received) override {
        head = received;
        return m_at_head;
    }
    SinkDecision accept_body(std::span<const char> chunk) override {
        body.append(chunk.data(), chunk.size());
        ++chunks;
        return SinkDecision::Continue;
    }

    HttpResponseHead head;
    std::string body;
    int chunks = 0;

private:
    SinkDecision m_at_head;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        HttpClientOptions options;
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        auto created = HttpClient::create(options);
        ASSERT_TRUE(created) << created.error();
        client = *created;
    }

    HttpTransferResult transfer(std::shared_ptr<HttpResponseSink> sink, std::string path = "/") {
        std::promise<HttpTransferResult> done;
        client->start({"GET", relay->url(path), {}, std::nullopt}, std::move(sink),
                      [&done](HttpTransferResult result) { done.set_value(std::move(result)); });
        return done.get_future().get();
    }

    std::unique_ptr<TestRelay> relay;
    std::shared_ptr<HttpClient> client;
};

TEST_F(HttpClientTest, IgnoresProxiesNamedByTheEnvironment) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    const auto sink = std::make_shared<CollectingSink>();
    const HttpTransferResult result = transfer(sink);
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    EXPECT_EQ(result.outcome, HttpTransferOutcome::Completed) << result.detail;
    EXPECT_EQ(sink->body, "{}");
}

TEST_F(HttpClientTest, StreamsTheBodyInChunksAndStopsWhenTheSinkSaysSo) {
    const std::string body(300'000, 'z');
    relay->enqueue(ScriptedReply::chunked(200, body, 8192));
    const auto streamed = std::make_shared<CollectingSink>();
    EXPECT_EQ(transfer(streamed).outcome, HttpTransferOutcome::Completed);
    EXPECT_EQ(streamed->body, body);
    EXPECT_GT(streamed->chunks, 1);
    EXPECT_FALSE(streamed->head.content_length);

    relay->enqueue(ScriptedReply::with_body(201, body));
    const auto stopped = std::make_shared<CollectingSink>(SinkDecision::Stop);
    EXPECT_EQ(transfer(stopped).outcome, HttpTransferOutcome::StoppedBySink);
    EXPECT_EQ(stopped->head.status, 201);
    EXPECT_EQ(stopped->head.content_length, body.size());
    EXPECT_EQ(stopped->body, "");
}

TEST_F(HttpClientTest, CancellingTheAwaitingCoroutineEndsTheTransfer) {
    // Kept for its own target: on a slow machine the cancellation may come before the request
    // reaches the relay, and the later transfer must not be given the silence instead.
    relay->enqueue_for("/silent", ScriptedReply::never_answer());
    Runtime runtime;
    const auto started = std::chrono::steady_clock::now();
    using namespace boost::asio::experimental::awaitable_operators;
    // Named steps, not temporaries inside the co_await expression (g++ 12 destroys those twice).
    auto raced = [](std::shared_ptr<HttpClient> shared, std::string url) -> Task<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
        HttpRequest request{"GET", std::move(url), {}, std::nullopt};
        auto sending =
            run_transfer(std::move(shared), std::move(request), std::make_shared<CollectingSink>());
        auto waiting = timer.async_wait(asio::use_awaitable);
        auto outcome = co_await (std::move(sending) || std::move(waiting));
        co_return outcome.index() == 1;
    };
    EXPECT_TRUE(runtime.run_to_completion(raced(client, relay->url("/silent"))));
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
        auto runtime = std::make_unique<Runtime>(RuntimeThreads{.asynchronous = 1, .blocking = 1});
        HttpRequest request{"GET", relay->url("/"), {}, std::nullopt};
        auto answer = asio::co_spawn(
            runtime->io_context(),
            run_transfer(client, std::move(request), std::make_shared<CollectingSink>()), asio::use_future);
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_EQ(answer.get().outcome, HttpTransferOutcome::Completed);
        runtime.reset();
    }
}

TEST_F(HttpClientTest, ManyTransfersAtOnceFromManyThreads) {
    Runtime runtime(RuntimeThreads{.asynchronous = 4, .blocking = 1});
    constexpr int count = 40;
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
    EXPECT_EQ(client->connections_opened(), first_wave_connections);
    // The second wave finds the first wave's connections waiting in the cache. When the first
    // wave overlapped less (some transfers ended before others began) the second may need a few
    // more, but never more than one per transfer running at once: a client without reuse would
    // open one per request.
    send_wave();
    EXPECT_EQ(relay->requests().size(), static_cast<std::size_t>(2 * count));
    EXPECT_LE(relay->connections_accepted(), static_cast<std::size_t>(count));
}

}  // namespace
}  // namespace zuvo::platform::net
