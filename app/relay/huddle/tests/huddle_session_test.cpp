// Whole huddle sessions against the loopback relay: starting, joining, failing and cancelling.
#include <gtest/gtest.h>

#include "app/relay/huddle/huddle_end_report.hpp"
#include "app/relay/huddle/huddle_session.hpp"
#include "app/relay/huddle/tests/huddle_session_fixture.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::AudioScript;
using zuvo::testing::ScriptedReply;

// The room id a starter makes from the test's all-zero random bytes.
const std::string zero_room = "00000000-0000-4000-8000-000000000000";
// An empty peer list, so the connected update built from this greeting shows no participants.
const std::string joined = R"({"type":"joined","peer_index":0,"peers":[]})";

// Runs one session at a time: start_session sets it going, updates and posted events are watched
// while it runs, and result() collects how it ended. The context is a member because start_session
// returns while the run still uses it.
class HuddleSessionTest : public HuddleRelayTest {
protected:
    // The base set-up comes first. The person is then listed in test_chat but not in test_room, so
    // a test that needs a listed joiner adds that itself.
    void SetUp() override {
        HuddleRelayTest::SetUp();
        peer.list_member(test_chat, zuvo::testing::huddle_person_key());
    }

    // Without a room the call starts a new huddle; with one it joins that room. A second call
    // replaces both context and future, so take the first run's result() before starting again.
    void start_session(std::optional<std::string> room = std::nullopt) {
        session = std::make_unique<HuddleSessionContext>(context(call(std::move(room))));
        outcome = start(run_huddle(*session));
    }

    // Waits in real time, not on the test clock. get() uses up the future, so each start_session
    // allows one call.
    std::expected<void, std::string> result() {
        EXPECT_EQ(outcome.wait_for(20s), std::future_status::ready);
        return outcome.get();
    }

    // Closes the connected huddle once its first keep-alive tick is over: a close that met the
    // tick's still-wanted check would end the session with "Huddle cancelled" instead.
    void close_after_first_tick() {
        ASSERT_TRUE(relay->wait_for_audio(
            [](const auto& connections) {
                // The predicate can run before a connection exists, so the empty check must come
                // before connections[0].
                return !connections.empty() &&
                       std::any_of(connections[0].received.begin(), connections[0].received.end(),
                                   [](const auto& frame) {
                                       return frame.kind == zuvo::testing::AudioFrame::Kind::Ping;
                                   });
            },
            10s));
        // The flag that cancels an admission also closes a connected huddle, and there the run
        // ends without an error.
        cancel_cell.first.set(true);
    }

    // Keeps the order in which the peer lists its events, so a comparison checks sequence as well
    // as count.
    std::vector<int> posted_kinds() const {
        std::vector<int> kinds;
        for (const auto& event : peer.posted_events()) {
            kinds.push_back(event.at("kind").get<int>());
        }
        return kinds;
    }

    std::unique_ptr<HuddleSessionContext> session;
    std::future<std::expected<void, std::string>> outcome;
};

TEST_F(HuddleSessionTest, AStarterCreatesAnnouncesAndConnectsToItsNewRoom) {
    // The script is queued before the session starts, so the relay has its answer ready when the
    // audio connection arrives.
    relay->enqueue_audio(AudioScript::admitting("c", joined));
    start_session();
    ASSERT_TRUE(updates->wait_for(1));
    EXPECT_EQ(updates->updates()[0],
              R"({"type":"connected","room":")" + zero_room + R"(","participants":[]})");
    // 9007 creates the room and 48100 announces it in the chat, in that order.
    EXPECT_EQ(posted_kinds(), (std::vector<int>{9007, 48100}));
    EXPECT_EQ(relay->audio_connections().at(0).target, "/huddle/" + zero_room + "/audio");
    close_after_first_tick();
    EXPECT_TRUE(result());
}

// The 9002 after the refused 9007 is the attempt to close a room whose creation was not confirmed.
TEST_F(HuddleSessionTest, AFailedCreationIsClosedAgainAndAFailedCloseIsNamed) {
    peer.answer_kind(9007, ScriptedReply::with_body(500, "{}"));
    start_session();
    EXPECT_EQ(result().error(), "Couldn\u2019t create the Huddle room (HTTP 500)");
    EXPECT_EQ(posted_kinds(), (std::vector<int>{9007, 9002}));

    // The refusal of 9007 still holds for the second run, so only the close needs a new answer.
    peer.answer_kind(9002, ScriptedReply::with_body(500, "{}"));
    start_session();
    EXPECT_EQ(result().error(),
              "Couldn\u2019t create the Huddle room (HTTP 500). The temporary Huddle could not be closed; it "
              "will expire.");
}

// No 9002 follows the refused 48100, unlike after a failed creation. The relay's own error word,
// here "archived", is added after the status.
TEST_F(HuddleSessionTest, ARefusedAnnouncementLeavesTheConfirmedRoomOpen) {
    peer.answer_kind(48100, ScriptedReply::with_body(403, R"({"error":"archived"})"));
    start_session();
    EXPECT_EQ(result().error(), "Couldn\u2019t announce the Huddle in this chat (HTTP 403): archived");
    EXPECT_EQ(posted_kinds(), (std::vector<int>{9007, 48100}));
}

TEST_F(HuddleSessionTest, AJoinerNotYetInTheRoomSendsOneMemberEventAndChecksAgain) {
    relay->enqueue_audio(AudioScript::admitting("c", joined));
    start_session(test_room);
    ASSERT_TRUE(updates->wait_for(1));
    EXPECT_EQ(updates->updates()[0],
              R"({"type":"connected","room":")" + test_room + R"(","participants":[]})");
    EXPECT_EQ(posted_kinds(), (std::vector<int>{9000}));
    // One query finds the person missing, and the second follows the 9000 event.
    EXPECT_EQ(peer.queries().size(), 2u);
    close_after_first_tick();
    EXPECT_TRUE(result());
}

TEST_F(HuddleSessionTest, AJoinerAlreadyListedSendsNoMemberEvent) {
    peer.list_member(test_room, zuvo::testing::huddle_person_key());
    relay->enqueue_audio(AudioScript::admitting("c", joined));
    start_session(test_room);
    ASSERT_TRUE(updates->wait_for(1));
    EXPECT_TRUE(posted_kinds().empty());
    EXPECT_EQ(peer.queries().size(), 1u);
    close_after_first_tick();
    EXPECT_TRUE(result());
}

TEST_F(HuddleSessionTest, CancellingDuringAdmissionEndsAtOnce) {
    AudioScript stalled;
    stalled.handshake = AudioScript::Handshake::Stall;
    relay->enqueue_audio(stalled);
    start_session(test_room);
    // Waiting for the connection puts the cancel inside the stalled handshake rather than before
    // it.
    ASSERT_TRUE(relay->wait_for_audio([](const auto& connections) { return !connections.empty(); }, 10s));
    cancel_cell.first.set(true);
    EXPECT_EQ(result().error(), "Huddle cancelled");
    EXPECT_TRUE(updates->updates().empty());
}

TEST_F(HuddleSessionTest, AnAdmissionOverFifteenSecondsTimesOutWithoutRetrying) {
    AudioScript stalled;
    stalled.handshake = AudioScript::Handshake::Stall;
    relay->enqueue_audio(stalled);
    start_session(test_room);
    ASSERT_TRUE(relay->wait_for_audio([](const auto& connections) { return !connections.empty(); }, 10s));
    // The session must already be waiting for now + 15 s when the clock moves. Advancing sooner
    // would let it count its fifteen seconds from the later time, and the timeout would not come.
    ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + 15s));
    clock.advance(15s);
    EXPECT_EQ(result().error(), "Huddle connection timed out");
    EXPECT_EQ(relay->audio_connections().size(), 1u);
}

TEST_F(HuddleSessionTest, AGoneInterfaceEndsTheConnectedSession) {
    // Refusing before the start makes the very first update fail. The audio itself is admitted, so
    // the error comes from the update and not from the connection.
    updates->refuse();
    relay->enqueue_audio(AudioScript::admitting("c", joined));
    start_session(test_room);
    EXPECT_EQ(result().error(), "Huddle view closed");
}

TEST_F(HuddleSessionTest, ASessionEndedByAnExceptionReportsAnErrorAndFreesItsSlot) {
    peer.list_member(test_room, zuvo::testing::huddle_person_key());
    HuddleSessionContext failing = context(call(test_room));
    // Thrown from inside the run, so the test covers an exception rather than an error value.
    failing.tls = []() -> audio_client::HuddleTls { throw std::runtime_error("no TLS today"); };
    Huddles huddles;
    auto [ended, ending] = platform::make_watch_cell(false);
    ASSERT_TRUE(huddles.with_slot([&](Huddles::Slot& slot) {
        // The slot holds the id of the failing call itself, as it would while that huddle is
        // active.
        slot = ActiveHuddle{failing.call.id, std::move(cancel_cell.first), std::move(ending), touched};
    }));
    auto reported = start(run_huddle_and_report_its_end(failing, huddles));
    ASSERT_EQ(reported.wait_for(20s), std::future_status::ready);
    reported.get();
    EXPECT_EQ(updates->updates(),
              std::vector<std::string>{R"({"type":"ended","error":"Huddle failed: no TLS today"})"});
    EXPECT_TRUE(
        huddles.with_slot([](Huddles::Slot& slot) { EXPECT_FALSE(slot) << "the slot is free again"; }));
}

}  // namespace
}  // namespace zuvo::app::relay::huddle
