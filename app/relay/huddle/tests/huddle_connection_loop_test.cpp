// The connection loop on a manual clock against the loopback relay: keep-alive pings, silence,
// control messages, reconnection with back-off, and closing.
#include <gtest/gtest.h>

#include "app/relay/huddle/huddle_audio.hpp"
#include "app/relay/huddle/huddle_connection_loop.hpp"
#include "app/relay/huddle/tests/huddle_session_fixture.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::AudioConnectionRecord;
using zuvo::testing::AudioFrame;
using zuvo::testing::AudioScript;
using zuvo::testing::AudioStep;

// Runs the real connection loop on a manual clock, so ticks and back-off pass without real
// waiting. Each test admits a first connection by script and starts the loop, then moves time only
// once the loop is known to be waiting for it. What happened is read from three places: the frames
// the relay recorded for each connection, the updates sent to the interface, and the loop's final
// result. Real-time limits serve only to stop a test that hangs.
const std::string first_peer = std::string(64, 'c');
const std::string second_peer = std::string(64, 'd');

// The person is at index 1 and one peer, `first_peer`, at index 4, so the roster is not empty when
// the loop starts.
std::string joined_reply() {
    return R"({"type":"joined","peer_index":1,"peers":[{"peer_index":4,"pubkey":")" + first_peer + R"("}]})";
}

std::size_t count_of(const AudioConnectionRecord& connection, AudioFrame::Kind kind) {
    return static_cast<std::size_t>(
        std::count_if(connection.received.begin(), connection.received.end(),
                      [&](const AudioFrame& frame) { return frame.kind == kind; }));
}

class HuddleConnectionLoopTest : public HuddleRelayTest {
protected:
    // Admits a first connection by `script` and starts the loop on it.
    void start_loop(AudioScript script) {
        // Queued before connecting, since a connection that finds no script is refused.
        relay->enqueue_audio(std::move(script));
        // Kept in the fixture so that the context outlives the loop started on it.
        session = std::make_unique<HuddleSessionContext>(context(call(test_room)));
        auto admission =
            start(connect_huddle_audio(session->call, test_room, session->relay, session->tls, clock));
        // Waits in real time, because the manual clock does not move by itself.
        ASSERT_EQ(admission.wait_for(20s), std::future_status::ready);
        auto connection = admission.get();
        ASSERT_TRUE(connection) << connection.error();
        loop = start(run_connection_loop(std::move(*connection), *session, test_room));
    }

    // Connections are numbered in the order they arrived: 0 is the first admission, 1 the first
    // reconnection. The count is a minimum, so further frames do no harm.
    bool relay_saw(std::size_t connection, AudioFrame::Kind kind, std::size_t count) {
        return relay->wait_for_audio(
            [&](const std::vector<AudioConnectionRecord>& connections) {
                // The size is tested first, as the connection may not have arrived yet.
                return connections.size() > connection && count_of(connections[connection], kind) >= count;
            },
            10s);
    }

    // Moves the clock by `length` once the loop waits exactly that far ahead; the interface
    // touches the huddle as it would, so the huddle is never abandoned.
    void advance_when_waiting(platform::Clock::duration length) {
        // Without this, time could move before the loop has set its timer; the timer would then
        // count from the later time and the advance would be lost.
        ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + length));
        // Stored before the clock moves, as the loop may check it the moment it wakes. The extra
        // second makes up for the cut-off fractions: from 10.9 seconds, 1250 ms leads to 12.15,
        // and 10 + 1 + 1 gives the 12 needed.
        touched->store(monotonic_second_count(clock) + static_cast<std::uint64_t>(length / 1s) + 1);
        clock.advance(length);
    }

    // Whether the loop's earliest wait is for `time` and stays so for a second of real time:
    // a send that the relay holds up, not one on its way.
    bool waits_steadily_for(platform::Clock::time_point time) const {
        // Filling the buffers takes some 30,000 pongs, which a loaded machine is slow to send.
        const auto give_up = std::chrono::steady_clock::now() + 90s;
        // When the present unbroken stretch began. A pong that gets through changes the earliest
        // wait and starts the count afresh, so only a send that is truly stuck lasts the full
        // second.
        std::optional<std::chrono::steady_clock::time_point> since;
        while (std::chrono::steady_clock::now() < give_up) {
            const auto now = std::chrono::steady_clock::now();
            if (clock.next_wait() != time) {
                since.reset();
            } else if (!since) {
                since = now;
            } else if (now - *since >= 1s) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // With no script queued every re-admission is refused, which is no lasting refusal: the waits
    // of the largest jitter, each followed by one more attempt, until the 60-second window is used
    // up.
    void refuse_readmissions_until_the_window_ends() {
        // Counts the connections already made, so that each wait can be matched with exactly one
        // more.
        std::size_t attempts = relay->audio_connections().size();
        // The plain waits are 1, 2, 4, 8, 15 and 15 seconds, each a quarter longer here. They add
        // up to 56.25 seconds, inside the window, and another 18.75 would pass it.
        for (const std::chrono::milliseconds wait : {1250ms, 2500ms, 5000ms, 10000ms, 18750ms, 18750ms}) {
            advance_when_waiting(wait);
            ++attempts;
            ASSERT_TRUE(relay->wait_for_audio(
                [&](const auto& connections) { return connections.size() == attempts; }, 10s))
                << "attempt " << attempts << ", connections " << relay->audio_connections().size();
        }
    }

    std::expected<void, std::string> loop_result() {
        EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
        // A future gives up its result only once, so each test may call this a single time.
        return loop.get();
    }

    std::unique_ptr<HuddleSessionContext> session;
    std::future<std::expected<void, std::string>> loop;
};

TEST_F(HuddleConnectionLoopTest, PingsGoOutAtOnceThenEveryTenSecondsAndAnAnsweringRelayIsNeverSilent) {
    // Taken before the loop starts, as the lower bound for the time carried in the first ping.
    const std::uint64_t before = platform::unix_now_seconds();
    start_loop(AudioScript::admitting("c", joined_reply()));
    ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Ping, 1));
    const std::string payload = relay->audio_connections()[0].received.back().payload;
    ASSERT_EQ(payload.size(), 8u);
    std::uint64_t seconds = 0;
    for (const char byte : payload) {
        // The payload is read as a big-endian number: final bytes 1 and 2 after zeros give 258. It
        // holds wall-clock seconds, although the loop is timed by the manual clock.
        seconds = seconds << 8 | static_cast<unsigned char>(byte);
    }
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, platform::unix_now_seconds());

    // The first ping went out at once, so the second to the fifth each need one tick. That makes
    // 40 seconds, more than the 30 that silence may last.
    for (std::size_t tick = 2; tick <= 5; ++tick) {
        advance_when_waiting(10s);
        ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Ping, tick));
    }
    EXPECT_TRUE(updates->updates().empty()) << "the relay's pongs count as traffic";

    cancel_cell.first.set(true);
    // Cancelling is a normal end, not an error, and the relay is still sent a Close frame.
    EXPECT_TRUE(loop_result());
    EXPECT_TRUE(relay_saw(0, AudioFrame::Kind::Close, 1));
}

TEST_F(HuddleConnectionLoopTest, SilencePastThirtySecondsReconnects) {
    // After admission the relay reads and answers nothing, so no pong breaks the silence.
    start_loop(AudioScript::admitting("c", joined_reply(), {AudioStep::hold()}));
    ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Text, 1));
    for (int tick = 1; tick <= 3; ++tick) {
        advance_when_waiting(10s);
    }
    EXPECT_TRUE(updates->updates().empty()) << "30 seconds of silence exactly still pass";
    // Queued before the tick that notices the silence, so the reconnection finds a script and is
    // admitted.
    relay->enqueue_audio(AudioScript::admitting(
        "again",
        R"({"type":"joined","peer_index":2,"peers":[{"peer_index":5,"pubkey":")" + second_peer + R"("}]})"));
    // At 40 seconds the silence is past the limit, and the loss is reported before any new attempt
    // is made.
    advance_when_waiting(10s);
    ASSERT_TRUE(updates->wait_for(1));
    EXPECT_EQ(updates->updates()[0], R"({"type":"presence","connected":false})");
    // The first reconnection wait, exactly one second with the fixture's usual random source.
    advance_when_waiting(1s);
    ASSERT_TRUE(updates->wait_for(3));
    EXPECT_EQ(updates->updates()[1], R"({"type":"presence","connected":true})");
    // The new admission replaces the roster: `first_peer` was listed only on the lost connection
    // and is gone.
    EXPECT_EQ(updates->updates()[2], R"({"type":"participants","participants":[")" + second_peer + R"("]})");
    ASSERT_TRUE(relay_saw(1, AudioFrame::Kind::Ping, 1));

    cancel_cell.first.set(true);
    EXPECT_TRUE(loop_result());
}

TEST_F(HuddleConnectionLoopTest, ControlMessagesReachTheRosterAndAnErrorEndsTheHuddle) {
    // The binary frame, the ping and the speaking message come first and must cause no update, so
    // the one update expected below comes from the peer that joins.
    start_loop(AudioScript::admitting(
        "c", joined_reply(),
        {AudioStep::send_binary("audio?"), AudioStep::send_ping("relay-ping"),
         AudioStep::send_text(R"({"type":"speaking","peer_index":4})"),
         AudioStep::send_text(R"({"type":"joined","peers":[{"peer_index":2,"pubkey":")" + second_peer +
                              R"("}]})"),
         AudioStep::await_text()}));
    ASSERT_TRUE(updates->wait_for(1));
    // `second_peer` stands first although it joined later and its key sorts later: index 2 comes
    // before index 4.
    EXPECT_EQ(updates->updates(), std::vector<std::string>{R"({"type":"participants","participants":[")" +
                                                           second_peer + R"(",")" + first_peer + R"("]})"});
    ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Pong, 1));
    const auto received = relay->audio_connections()[0].received;
    // A pong has to carry the payload of the ping it answers.
    EXPECT_NE(std::find(received.begin(), received.end(), AudioFrame{AudioFrame::Kind::Pong, "relay-ping"}),
              received.end());
    // A timeout is the wanted result here, as it shows that the loop is still running.
    EXPECT_EQ(loop.wait_for(100ms), std::future_status::timeout) << "binary frames do not end the loop";
    cancel_cell.first.set(true);
    EXPECT_TRUE(loop_result());
}

TEST_F(HuddleConnectionLoopTest, ARelayErrorEndsWithoutReconnecting) {
    start_loop(AudioScript::admitting("c", joined_reply(), {AudioStep::send_text(R"({"type":"error"})")}));
    EXPECT_EQ(loop_result().error(), "The relay ended this Huddle connection");
    EXPECT_TRUE(updates->updates().empty());
    // One connection and no presence update show that the loop never tried to reconnect.
    EXPECT_EQ(relay->audio_connections().size(), 1u);
}

TEST_F(HuddleConnectionLoopTest, FailingReadmissionsBackOffUntilTheWindowIsUsedUp) {
    // The largest jitter, a quarter more, which also keeps every wait apart from the 15 seconds
    // an admission may take.
    random = zuvo::testing::FixedRandomSource({0xFF});
    // The relay closes right after admitting, which starts the reconnection at once and needs no
    // tick.
    start_loop(AudioScript::admitting("c", joined_reply(), {AudioStep::close()}));
    ASSERT_TRUE(updates->wait_for(1));
    EXPECT_EQ(updates->updates()[0], R"({"type":"presence","connected":false})");
    refuse_readmissions_until_the_window_ends();
    EXPECT_EQ(loop_result().error(), "Huddle disconnected. You can join again.");
    // The loss is reported once; the failed attempts that follow it add no updates.
    EXPECT_EQ(updates->updates().size(), 1u);
}

TEST_F(HuddleConnectionLoopTest, ALastingRefusalStopsAtOnceAndCancellingAWaitSucceeds) {
    start_loop(AudioScript::admitting("c", joined_reply(), {AudioStep::close()}));
    ASSERT_TRUE(updates->wait_for(1));
    AudioScript capitalised;
    // The refusal phrases are matched in lower case, so the capital N makes this an ordinary
    // failure and the loop tries again.
    capitalised.steps = {AudioStep::send_text(R"({"type":"error","message":"Not a member"})")};
    relay->enqueue_audio(capitalised);
    AudioScript ended;
    // Contains "huddle has ended", which no further attempt would change, so the loop stops with
    // the relay's own text.
    ended.steps = {AudioStep::send_text(R"({"type":"error","message":"this huddle has ended"})")};
    relay->enqueue_audio(ended);
    advance_when_waiting(1s);
    // The second wait is twice the first, as the first attempt failed.
    advance_when_waiting(2s);
    EXPECT_EQ(loop_result().error(), "this huddle has ended");
    // The first admission and two attempts; the lasting refusal allows no third.
    EXPECT_EQ(relay->audio_connections().size(), 3u);
}

TEST_F(HuddleConnectionLoopTest, AnUntouchedHuddleIsAbandonedAtATick) {
    start_loop(AudioScript::admitting("c", joined_reply()));
    ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Ping, 1));
    // The clock is moved by hand here, because `advance_when_waiting` would also touch the huddle
    // and keep it wanted.
    ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + 10s));
    clock.advance(10s);
    ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Ping, 2));
    ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + 10s));
    clock.advance(10s);
    ASSERT_TRUE(relay_saw(0, AudioFrame::Kind::Ping, 3)) << "20 seconds since the touch still pass";
    ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + 10s));
    // The third tick finds the touch 30 seconds old, beyond the limit of 20, and this is reported
    // as an error, unlike a cancel by the person.
    clock.advance(10s);
    EXPECT_EQ(loop_result().error(), "Huddle cancelled");
}

TEST_F(HuddleConnectionLoopTest, CancellingDuringAReconnectionWaitEndsWithSuccess) {
    start_loop(AudioScript::admitting("c", joined_reply(), {AudioStep::close()}));
    ASSERT_TRUE(updates->wait_for(1));
    ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + 1s));
    // The clock is left where it is, so the cancel itself has to wake the wait. Leaving while
    // disconnected still counts as success.
    cancel_cell.first.set(true);
    EXPECT_TRUE(loop_result());
}

TEST_F(HuddleConnectionLoopTest, APongTheRelayDoesNotTakeStallsTheConnectionWithinTwoSeconds) {
    random = zuvo::testing::FixedRandomSource({0xFF});
    // The relay pings on and reads nothing, so the loop's pongs pile up until one cannot go out.
    start_loop(AudioScript::admitting("c", joined_reply(), {AudioStep::flood_pings(std::string(125, 'p'))}));
    // A pong may take two seconds, well short of the ten to the next tick, so the earliest wait
    // tells which of the two the loop is in.
    ASSERT_TRUE(waits_steadily_for(clock.now() + 2s)) << "the loop waits for its pong, not for the next tick";
    clock.advance(2s);
    ASSERT_TRUE(updates->wait_for(1));
    EXPECT_EQ(updates->updates()[0], R"({"type":"presence","connected":false})");
    refuse_readmissions_until_the_window_ends();
    // The final error keeps the cause of the loss; a connection the relay simply closed ends with
    // the general disconnected text instead.
    EXPECT_EQ(loop_result().error(), "Huddle connection stalled");
}

}  // namespace
}  // namespace zuvo::app::relay::huddle
