// The huddle commands through the headless test host as a child, signed in with the real
// keyring, against the loopback test relay whose audio connections admit the person by script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "app/identity/identity_credential.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/ipc_session.hpp"
#include "testing/relay/huddle_relay_peer.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::relay::huddle::commands_ipc {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zuvo::testing::AudioScript;
using zuvo::testing::AudioStep;

// Each test queues what the relay will do on the audio connection, opens a huddle by command, and
// then compares command answers and channel events with the expected JSON. The fixture's set-up
// brings up the relay, the stored key, the child process and the restored identity, in that order.
// Answers are matched by callback number and events by channel number, so a command can be left
// pending while others run.
const std::string huddle_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
const std::string chat = "0f0e0d0c-0b0a-4909-8807-060504030201";
// 64 hex digits, the length of a public key.
const std::string peer_key = std::string(63, 'a') + "b";
// Admits the person to a room with nobody else in it, so the first participants update can only
// come from a later message.
const std::string joined = R"({"type":"joined","peer_index":0,"peers":[]})";
// Sent after admission, this adds one peer at index 2 and leads to a participants update.
const std::string peer_joined =
    R"({"type":"joined","peers":[{"peer_index":2,"pubkey":")" + peer_key + R"("}]})";

class HuddleCommandsIpcTest : public zuvo::testing::IdentityEntryTest {
protected:
    void SetUp() override {
        IdentityEntryTest::SetUp();
        // A fatal failure or skip in the base set-up only returns from that function, so it has to
        // be looked for here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        // The responder and the membership are in place before the child starts, so its first
        // request already finds them.
        relay->set_responder(peer.responder());
        peer.list_member(chat, person);
        ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                     zuvo::testing::IdentityFixture::nsec_of(1)));
        platform::Environment environment = zuvo::testing::private_zuvo_environment(folder.path());
        // The child must trust the test relay's own certificate authority, which exists only once
        // the relay has started.
        environment["ZUVO_TEST_RELAY_AUTHORITY"] = relay->certificate_authority_pem();
        session = std::make_unique<zuvo::testing::IpcSession>(zuvo::testing::ipc_test_host_program(),
                                                              std::vector<std::string>{}, environment);
        ASSERT_EQ(call("identity_restore", json::object()), person);
    }

    // Returns without waiting, so a test can act while the command is still under way; `answer`
    // collects the result by the returned number.
    std::uint64_t send(const std::string& command, const json& payload, const std::string& window = "main") {
        const std::uint64_t callback = next_callback++;
        session->send({{"cmd", command}, {"callback", callback}, {"payload", payload}, {"window", window}});
        return callback;
    }
    json answer(std::uint64_t callback, std::chrono::milliseconds limit = 30s) {
        const auto answered = session->answer(callback, limit);
        if (!answered) {
            return "no answer";
        }
        // A success gives the bare value and a failure an object with `err`, so one comparison
        // checks both outcome and content. A timeout gives a plain string, which matches neither
        // null nor an `err` object.
        return answered->contains("ok") ? (*answered)["ok"] : json{{"err", (*answered)["err"]}};
    }
    json call(const std::string& command, const json& payload, const std::string& window = "main") {
        return answer(send(command, payload, window));
    }
    json open(std::uint64_t updates) {
        // The call names no room, so opening it starts a new huddle and the session has to create
        // the room first.
        const json huddle_call{
            {"id", huddle_id}, {"community", relay->origin()}, {"viewer", person}, {"parent", chat}};
        return call("huddle_open", {{"call", huddle_call}, {"updates", {{"channel", updates}}}});
    }
    json view_of(const std::string& id) const {
        return {{"id", id},      {"title", "Design"}, {"phase", "connected"},         {"muted", false},
                {"level", 0.25}, {"dark", false},     {"participants", json::array()}};
    }

    const std::string person = zuvo::testing::IdentityFixture::public_key_of(1);
    zuvo::testing::TemporaryFolder folder;
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    zuvo::testing::HuddleRelayPeer peer;
    // Declared after the relay and the folder, so it is destroyed before them.
    std::unique_ptr<zuvo::testing::IpcSession> session;
    std::uint64_t next_callback = 1;
};

// Follows one huddle from opening to closing, with a second open, touches and its window in
// between.
TEST_F(HuddleCommandsIpcTest, AHuddleStreamsItsProgressAndClosesOnlyAfterItsEnd) {
    relay->enqueue_audio(AudioScript::admitting("c", joined, {AudioStep::send_text(peer_joined)}));
    // The open answers as soon as the huddle is under way; being connected is reported later, on
    // channel 3.
    ASSERT_EQ(open(3), json(nullptr));
    const auto connected = session->event(3, 20s);
    ASSERT_TRUE(connected);
    EXPECT_EQ((*connected)["type"], "connected");
    EXPECT_EQ(session->event(3, 10s), (json{{"type", "participants"}, {"participants", {peer_key}}}));
    // Refused even though the id is the same as the active one: what counts is that a huddle is
    // active.
    EXPECT_EQ(open(4), (json{{"err", "Leave your current Huddle first"}}));
    // A touch for an id that is not active is answered like any other, not with an error.
    ASSERT_EQ(call("huddle_touch", {{"id", "another"}}), json(nullptr));
    ASSERT_EQ(call("huddle_touch", {{"id", huddle_id}}), json(nullptr));

    // The window of the active huddle: its canonical id is current, an upper-case form is not.
    std::string upper = huddle_id;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(call("huddle_window_open", {{"view", view_of(upper)}, {"actions", {{"channel", 8}}}}),
              (json{{"err", "This Huddle has ended"}}));
    // A refused window still reports `closed` on its actions channel, with the id just as the view
    // wrote it.
    EXPECT_EQ(session->event(8, 5s), (json{{"id", upper}, {"action", "closed"}, {"text", nullptr}}));
    ASSERT_EQ(call("huddle_window_open", {{"view", view_of(huddle_id)}, {"actions", {{"channel", 9}}}}),
              json(nullptr));

    // A close answers after the end was reported.
    EXPECT_EQ(call("huddle_close", {{"id", huddle_id}}), json(nullptr));
    // The zero wait is the point: the `ended` event must already have arrived when the close is
    // answered.
    EXPECT_EQ(session->event(3, 0ms), (json{{"type", "ended"}, {"error", nullptr}}));
    // The end closed the huddle's window.
    EXPECT_EQ(session->event(9, 5s), (json{{"id", huddle_id}, {"action", "closed"}, {"text", nullptr}}));
    EXPECT_EQ(call("test_window_record", {{"label", "huddle"}}), json(nullptr));
    // With no huddle left, closing the same id again still succeeds.
    EXPECT_EQ(call("huddle_close", {{"id", huddle_id}}), json(nullptr));
}

TEST_F(HuddleCommandsIpcTest, ARelayErrorEndsTheHuddleWithItsText) {
    // The relay admits the person and then sends an error message, which ends the huddle from its
    // side.
    relay->enqueue_audio(AudioScript::admitting("c", joined, {AudioStep::send_text(R"({"type":"error"})")}));
    ASSERT_EQ(open(3), json(nullptr));
    EXPECT_EQ((*session->event(3, 20s))["type"], "connected");
    EXPECT_EQ(session->event(3, 20s),
              (json{{"type", "ended"}, {"error", "The relay ended this Huddle connection"}}));
    // The slot is free again once the task has ended, which a close of the ended huddle waits for:
    // the `ended` update goes out just before the slot is emptied.
    EXPECT_EQ(call("huddle_close", {{"id", huddle_id}}), json(nullptr));
    // Each connection uses up one script, so the second huddle needs its own.
    relay->enqueue_audio(AudioScript::admitting("c", joined));
    // A new channel keeps this huddle's events apart from those of the first.
    EXPECT_EQ(open(4), json(nullptr));
    EXPECT_EQ((*session->event(4, 20s))["type"], "connected");
    EXPECT_EQ(call("huddle_close", {{"id", huddle_id}}), json(nullptr));
}

// The updates reach the page as their writer wrote them, the tag first.
TEST_F(HuddleCommandsIpcTest, UpdatesCarryTheirTagFirst) {
    relay->enqueue_audio(AudioScript::admitting(
        "c", joined, {AudioStep::send_text(peer_joined), AudioStep::send_text(R"({"type":"error"})")}));
    ASSERT_EQ(open(3), json(nullptr));
    // Reads the raw line, as comparing parsed JSON would not show the order of the keys.
    const auto connected = session->event_line(3, 20s);
    ASSERT_TRUE(connected);
    // Only the beginning is compared, because the room is created during the session and its id is
    // not known here.
    EXPECT_TRUE(connected->starts_with(R"({"channel":3,"event":{"type":"connected","room":)")) << *connected;
    EXPECT_EQ(session->event_line(3, 10s),
              R"({"channel":3,"event":{"type":"participants","participants":[")" + peer_key + R"("]}})");
    EXPECT_EQ(session->event_line(3, 20s),
              R"({"channel":3,"event":{"type":"ended","error":"The relay ended this Huddle connection"}})");
}

TEST_F(HuddleCommandsIpcTest, AHuddleNoLongerTouchedIsCancelled) {
    relay->enqueue_audio(AudioScript::admitting("c", joined));
    ASSERT_EQ(open(3), json(nullptr));
    EXPECT_EQ((*session->event(3, 20s))["type"], "connected");
    // No touch is sent after the open. The limit is 20 seconds and the loop looks at its ticks,
    // ten seconds apart, so the end may come about 30 seconds after the open; 45 leaves a margin.
    EXPECT_EQ(session->event(3, 45s), (json{{"type", "ended"}, {"error", "Huddle cancelled"}}));
}

TEST_F(HuddleCommandsIpcTest, AClosingHuddleDoesNotWaitForTheRelaysCloseAnswer) {
    // The relay takes nothing in and never answers the Close frame.
    relay->enqueue_audio(AudioScript::admitting("c", joined, {AudioStep::hold()}));
    ASSERT_EQ(open(3), json(nullptr));
    EXPECT_EQ((*session->event(3, 20s))["type"], "connected");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(call("huddle_close", {{"id", huddle_id}}), json(nullptr));
    // Real time around the whole command. Waiting for an answer to the Close frame would go past
    // this bound, since the relay gives none.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_EQ(session->event(3, 0ms), (json{{"type", "ended"}, {"error", nullptr}}));
}

TEST_F(HuddleCommandsIpcTest, AnOpenWhileACloseIsUnderWayIsRefused) {
    // The room's creation is held up, and a close does not interrupt a publication: the huddle's
    // task runs on until the relay answers.
    peer.answer_kind(9007, zuvo::testing::ScriptedReply::hold_midway(R"({"accepted":false})", 1));
    ASSERT_EQ(open(3), json(nullptr));
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    // Waits until the relay has the creation event, so that the close surely falls within the
    // publication and not before it.
    while (peer.posted_events().empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(peer.posted_events().empty());
    // Sent without waiting, as its answer cannot come before the held reply is released below.
    const std::uint64_t closing = send("huddle_close", {{"id", huddle_id}});
    // The slot stays taken until the task has ended, so a close that is merely under way does not
    // make room for another huddle.
    EXPECT_EQ(open(5), (json{{"err", "Leave your current Huddle first"}}));
    relay->release_held_replies();
    EXPECT_EQ(answer(closing), json(nullptr));
    // The released reply refuses the creation, yet the error is null: the person had already asked
    // to leave, and that decides how the end is reported.
    EXPECT_EQ(session->event(3, 0ms), (json{{"type", "ended"}, {"error", nullptr}}));
    // The creation was never confirmed, so the room is closed again.
    ASSERT_EQ(peer.posted_events().size(), 2u);
    // The first event is the creation, kind 9007; the second closes the room that may exist after
    // all.
    EXPECT_EQ(peer.posted_events()[1].at("kind"), 9002);
}

}  // namespace
}  // namespace zuvo::app::relay::huddle::commands_ipc
