// The WebSocket client against the loopback relay's WebSocket side: read-ahead bounded under a
// flood, the message limit, and a close that does not wait for the peer.
#include <gtest/gtest.h>

#include <thread>

#include "platform/net/websocket_client.hpp"
#include "platform/runtime.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::platform::net {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::AudioConnectionRecord;
using zuvo::testing::AudioFrame;
using zuvo::testing::AudioScript;
using zuvo::testing::AudioStep;

// Each test gets its own relay and a TLS configuration that trusts the relay's authority. A
// connection is a local of the test body, so it is destroyed before these members, while the
// runtime that must run its posted close still exists.
class WebSocketConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = zuvo::testing::TestRelay::start();
        // A fatal failure here makes GoogleTest skip the test body, so the tests may use `relay`
        // and `tls` unchecked.
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        WebSocketTlsOptions options;
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        auto made = create_websocket_tls(options);
        ASSERT_TRUE(made);
        tls = std::move(*made);
    }

    // Connects to a peer that plays `steps`.
    std::unique_ptr<WebSocketConnection> connect(std::vector<AudioStep> steps,
                                                 WebSocketOptions options = {}) {
        AudioScript script;
        script.steps = std::move(steps);
        // Queued before connecting, so that the script is in place when the relay sees the
        // connection.
        relay->enqueue_audio(std::move(script));
        auto url = url::Url::parse("wss://127.0.0.1:" + std::to_string(relay->port()) + "/huddle/r/audio");
        EXPECT_TRUE(url);
        auto connected = runtime.run_to_completion(connect_websocket(*url, tls, options));
        EXPECT_TRUE(connected) << connected.error();
        // A helper that returns a value cannot use ASSERT, so a failed connection comes back as
        // null and each test checks for it.
        return connected ? std::move(*connected) : nullptr;
    }

    WebSocketFrame receive(WebSocketConnection& connection) {
        return runtime.run_to_completion(connection.receive());
    }

    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::shared_ptr<const WebSocketTls> tls;
    Runtime runtime;
};

TEST_F(WebSocketConnectionTest, AFloodingPeerIsHeldBackWhileNothingIsReceived) {
    // A payload of exactly the limit, 65,536 bytes, is still accepted, so the queue alone holds
    // the peer back.
    const std::string message(websocket_message_limit, 'f');
    auto connection = connect({AudioStep::flood_binary(message)});
    ASSERT_NE(connection, nullptr);
    // The queue fills while nothing is received; a little longer shows that it grows no further.
    const auto given_up = std::chrono::steady_clock::now() + 10s;
    // The count is a high-water mark and never falls, so polling cannot miss the moment it reaches
    // 4. Running out of time is no failure by itself; the checks below decide.
    while (connection->most_frames_held() < websocket_queued_frame_limit &&
           std::chrono::steady_clock::now() < given_up) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(connection->most_frames_held(), websocket_queued_frame_limit);
    // Without this lower bound the test would also pass if nothing had been read at all.
    EXPECT_GE(connection->most_frames_held(), 1u);
    // Once received, the peer is read again, and every message is whole.
    for (int taken = 0; taken < 3 * static_cast<int>(websocket_queued_frame_limit); ++taken) {
        // Twelve messages are taken but at most four were held, so at least eight arrive only if
        // each take lets the reader go on.
        const WebSocketFrame frame = receive(*connection);
        ASSERT_EQ(frame.kind, WebSocketFrameKind::Binary);
        ASSERT_EQ(frame.payload, message);
    }
    // The mark covers the connection's whole life, so this also checks the time while messages
    // were being taken.
    EXPECT_LE(connection->most_frames_held(), websocket_queued_frame_limit);
}

TEST_F(WebSocketConnectionTest, AMessageOverTheLimitFailsTheConnectionWith1009) {
    struct Case {
        std::size_t size;
        WebSocketFrameKind received;
    };
    // 65,536 bytes arrive as a message; 65,537 end the connection.
    for (const Case& sent : {Case{websocket_message_limit, WebSocketFrameKind::Binary},
                             Case{websocket_message_limit + 1, WebSocketFrameKind::Ended}}) {
        SCOPED_TRACE(sent.size);
        // The fixture's relay keeps the records of earlier connections, so the count before
        // connecting is the index of the next one: 0 in the first pass, 1 in the second.
        const std::size_t index = relay->audio_connections().size();
        auto connection = connect({AudioStep::send_binary(std::string(sent.size, 'm'))});
        ASSERT_NE(connection, nullptr);
        const WebSocketFrame frame = receive(*connection);
        EXPECT_EQ(frame.kind, sent.received);
        if (sent.received == WebSocketFrameKind::Binary) {
            EXPECT_EQ(frame.payload.size(), sent.size);
            continue;
        }
        // Ended repeats: the queue is finished and empty, so a further receive returns at once
        // instead of waiting.
        EXPECT_EQ(receive(*connection).kind, WebSocketFrameKind::Ended);
        // The client writes its Close before it queues Ended, but the relay records it in its own
        // time, hence the wait. The size is tested first so that the index is valid.
        ASSERT_TRUE(relay->wait_for_audio(
            [&](const auto& all) { return all.size() > index && !all[index].received.empty(); }, 10s));
        EXPECT_EQ(relay->audio_connections()[index].received,
                  (std::vector<AudioFrame>{{AudioFrame::Kind::Close, "1009"}}));
    }
}

TEST_F(WebSocketConnectionTest, ALargerLimitTakesAFrameLargerThanTheDefaultBuffer) {
    WebSocketOptions options;
    options.message_limit = 262'144;
    // 131,073 bytes would not fit the default buffer, and 262,144 is the raised limit itself. Both
    // pass because the read buffer grows with the limit, here to 262,158 bytes.
    for (const std::size_t size : {websocket_buffer_size + 1, options.message_limit}) {
        SCOPED_TRACE(size);
        auto connection = connect({AudioStep::send_binary(std::string(size, 'l'))}, options);
        ASSERT_NE(connection, nullptr);
        const WebSocketFrame frame = receive(*connection);
        EXPECT_EQ(frame.kind, WebSocketFrameKind::Binary);
        EXPECT_EQ(frame.payload.size(), size);
    }
}

TEST_F(WebSocketConnectionTest, PingsAreLeftToTheCaller) {
    auto connection = connect({AudioStep::send_ping("are you there")});
    ASSERT_NE(connection, nullptr);
    const WebSocketFrame ping = receive(*connection);
    EXPECT_EQ(ping.kind, WebSocketFrameKind::Ping);
    EXPECT_EQ(ping.payload, "are you there");
    const auto received_something = [](const std::vector<AudioConnectionRecord>& all) {
        return !all.at(0).received.empty();
    };
    // An absence can only be shown by waiting, so the expected result is that these 300 ms run
    // out.
    EXPECT_FALSE(relay->wait_for_audio(received_something, 300ms)) << "no pong goes out on its own";
    ASSERT_TRUE(runtime.run_to_completion(connection->send_pong(ping.payload)));
    // The same condition now holds, and only the explicit `send_pong` can have made it true.
    ASSERT_TRUE(relay->wait_for_audio(received_something, 10s));
    EXPECT_EQ(relay->audio_connections()[0].received,
              (std::vector<AudioFrame>{{AudioFrame::Kind::Pong, "are you there"}}));
}

TEST_F(WebSocketConnectionTest, ACloseDoesNotWaitForAPeerThatNeverAnswers) {
    auto connection = connect({AudioStep::hold()});
    ASSERT_NE(connection, nullptr);
    const auto before = std::chrono::steady_clock::now();
    // This ends when the Close frame is written. If it waited for the peer's answer, the bound
    // below would be exceeded.
    EXPECT_TRUE(runtime.run_to_completion(connection->send_close()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
}

}  // namespace
}  // namespace zuvo::platform::net
