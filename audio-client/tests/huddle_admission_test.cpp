// Admission to the audio connection against the loopback relay: the auth message on the wire,
// the replies the relay may send and the time limits.
#include <gtest/gtest.h>

#include "audio-client/admission_reply.hpp"
#include "audio-client/huddle_audio_connection.hpp"
#include "core/json/parse.hpp"
#include "testing/node_judge.hpp"
#include "testing/process_environment.hpp"
#include "testing/relay/huddle_audio_fixture.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::audio_client {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::AudioFrame;
using zuvo::testing::AudioScript;
using zuvo::testing::AudioStep;

const std::string parent = "0f0e0d0c-0b0a-4909-8807-060504030201";
const std::string room = "5a5a5a5a-1111-4222-8333-444455556666";

std::string joined_with(std::string peer_index, std::string peers = "[]") {
    return R"({"type":"joined","peer_index":)" + peer_index + R"(,"peers":)" + peers + "}";
}

// Runs one admission per script against the loopback relay. The base fixture supplies the relay,
// the TLS configuration that accepts it, and a clock that tests move by hand, so the limits in the
// code under test run out only when a test advances that clock.
class HuddleAdmissionTest : public zuvo::testing::HuddleAudioTest {
protected:
    HuddleAudioRequest request() const {
        return {*url::Url::parse(relay_tag() + "/huddle/" + room + "/audio"), relay_tag(), parent};
    }

    std::future<std::expected<HuddleAudioConnection, std::string>> start_admission() {
        return start(admit_huddle_audio(request(), tls, zuvo::testing::huddle_test_signer(), clock));
    }

    // The script is queued before the client starts, so the relay has it when the connection
    // arrives. The 20 seconds are real time, a backstop that turns a hang into a test failure.
    std::expected<HuddleAudioConnection, std::string> admit(AudioScript script) {
        relay->enqueue_audio(std::move(script));
        auto admission = start_admission();
        if (admission.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the admission did not end";
            return std::unexpected(std::string("no end"));
        }
        return admission.get();
    }

    // Success is mapped to the text "admitted", so one table can hold both accepted and refused
    // replies.
    std::string failure_of(AudioScript script) {
        auto admitted = admit(std::move(script));
        return admitted ? std::string("admitted") : admitted.error();
    }
};

TEST_F(HuddleAdmissionTest, TheAuthMessageIsExactAndItsEventVerifies) {
    const std::string peers = R"([{"peer_index":3,"pubkey":")" + std::string(64, 'c') + R"(","epoch":1}])";
    const auto admitted = admit(AudioScript::admitting("chal-123", joined_with("7", peers)));
    ASSERT_TRUE(admitted) << admitted.error();
    EXPECT_EQ(admitted->publisher_index, 7);
    // The peer was sent with epoch 1, which the map does not keep.
    EXPECT_EQ(admitted->roster, (RosterMap{{3, std::string(64, 'c')}}));

    const auto connections = relay->audio_connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].target, "/huddle/" + room + "/audio");
    std::vector<std::string> names;
    for (const std::string& header : connections[0].headers) {
        names.push_back(header.substr(0, header.find(':')));
    }
    // The whole list is compared in order, so an added, missing or moved header fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"host", "upgrade", "connection", "sec-websocket-key",
                                               "sec-websocket-version"}));
    EXPECT_EQ(connections[0].headers[0], "host: 127.0.0.1:" + std::to_string(relay->port()));
    ASSERT_FALSE(connections[0].received.empty());
    const AudioFrame& auth = connections[0].received[0];
    ASSERT_EQ(auth.kind, AudioFrame::Kind::Text);
    const auto message = json::parse(auth.payload);
    ASSERT_TRUE(message);
    const nlohmann::json& event = message->at("event");
    // The creation time, id and signature differ from run to run, so they are copied from the
    // received message; the rest is spelled out. Comparing text rather than parsed values also
    // pins the member order and the compact form.
    const std::string expected = R"({"event":{"content":"","created_at":)" +
                                 std::to_string(event.at("created_at").get<std::uint64_t>()) + R"(,"id":")" +
                                 event.at("id").get<std::string>() + R"(","kind":22242,"pubkey":")" +
                                 zuvo::testing::huddle_person_key() + R"(","sig":")" +
                                 event.at("sig").get<std::string>() + R"(","tags":[["relay",")" +
                                 relay_tag() + R"("],["challenge","chal-123"]]},"parent_channel_id":")" +
                                 parent + R"(","protocol_version":2,"type":"auth"})";
    EXPECT_EQ(auth.payload, expected);
    // The comparison above takes the id and signature from the message itself and so cannot tell
    // whether they are right. The event is handed to a separate script for that.
    EXPECT_EQ(zuvo::testing::run_node_judge("events.mjs", {"check " + event.dump()}),
              std::vector<std::string>{"ok"});
}

TEST_F(HuddleAdmissionTest, RepliesOutsideTheProtocolEndTheAdmissionWithTheirTexts) {
    // The value is raw JSON, so strings must bring their own quotes and a bare 5 makes a numeric
    // challenge.
    const auto challenge = [](std::string value) {
        return R"({"type":"challenge","challenge":)" + value + "}";
    };
    // These replies arrive where "joined" is expected, after a valid challenge and the client's
    // auth message.
    const auto after_auth = [](std::string reply) { return AudioScript::admitting("c", std::move(reply)); };
    // With a single step, the given frame is the first thing the client reads, in the place of the
    // challenge.
    const auto first = [](AudioStep step) {
        AudioScript script;
        script.steps = {std::move(step)};
        return script;
    };
    const std::string long_reason(300, 'r');
    struct Case {
        const char* name;
        AudioScript script;
        std::string failure;
    };
    // Limits are tested from both sides: 4096 and 4097 bytes of challenge, index 255 and 256. The
    // bad roster entry has a valid index but no key, so the check gets past the index and reports
    // the key. The 300-character reason comes back cut to 240. The oversized text is 65,536
    // letters plus two quotes, 65,538 bytes; it is valid JSON, and the expected disconnect text
    // shows that it never reaches the parser.
    const Case cases[] = {
        {"challenge of 4096 bytes", AudioScript::admitting(std::string(4096, 'x'), joined_with("0")),
         "admitted"},
        {"peer index 255", after_auth(joined_with("255")), "admitted"},
        {"empty challenge", first(AudioStep::send_text(challenge(R"("")"))), "Invalid Huddle challenge"},
        {"challenge of 4097 bytes",
         first(AudioStep::send_text(challenge('"' + std::string(4097, 'x') + '"'))),
         "Invalid Huddle challenge"},
        {"numeric challenge", first(AudioStep::send_text(challenge("5"))), "Invalid Huddle challenge"},
        {"joined first", first(AudioStep::send_text(joined_with("1"))), "Invalid Huddle handshake"},
        {"no type", first(AudioStep::send_text(R"({"challenge":"c"})")), "Invalid Huddle handshake"},
        {"challenge again", after_auth(challenge(R"("c")")), "Huddle admission was not confirmed"},
        {"index 256", after_auth(joined_with("256")), "Invalid Huddle publisher index"},
        {"index -1", after_auth(joined_with("-1")), "Invalid Huddle publisher index"},
        {"index 1.5", after_auth(joined_with("1.5")), "Invalid Huddle publisher index"},
        {"no index", after_auth(R"({"type":"joined","peers":[]})"), "Invalid Huddle publisher index"},
        {"bad roster", after_auth(joined_with("1", R"([{"peer_index":1}])")), "Invalid Huddle peer key"},
        {"long reason", after_auth(R"({"type":"error","message":")" + long_reason + R"("})"),
         std::string(240, 'r')},
        {"numeric reason", first(AudioStep::send_text(R"({"type":"error","message":4})")),
         "Huddle rejected by relay"},
        {"not JSON", first(AudioStep::send_text("{nope")), "Invalid Huddle response"},
        {"binary", first(AudioStep::send_binary("abc")), "Huddle disconnected during admission"},
        {"close", first(AudioStep::close()), "Huddle disconnected during admission"},
        {"message over 64 KiB", first(AudioStep::send_text('"' + std::string(65'536, 'x') + '"')),
         "Huddle disconnected during admission"},
    };
    // Every case is a new connection to the same relay, and the name in the output tells which one
    // failed.
    for (const Case& test : cases) {
        EXPECT_EQ(failure_of(test.script), test.failure) << test.name;
    }
}

TEST_F(HuddleAdmissionTest, APingDuringAdmissionIsAnsweredWithItsPayload) {
    AudioScript script = AudioScript::admitting("c", joined_with("1"));
    // Placed ahead of the challenge, the ping arrives while the client waits for its first reply.
    // Admission must still succeed, which shows that the wait goes on after the pong.
    script.steps.insert(script.steps.begin(), AudioStep::send_ping("ping-me"));
    ASSERT_TRUE(admit(std::move(script)));
    const auto received = relay->audio_connections().at(0).received;
    // The pong is searched for among all received frames, so the test does not depend on its
    // position relative to the auth message.
    EXPECT_NE(std::find(received.begin(), received.end(), AudioFrame{AudioFrame::Kind::Pong, "ping-me"}),
              received.end());
}

TEST_F(HuddleAdmissionTest, ARefusedUpgradeIsAConnectFailure) {
    AudioScript refused;
    refused.handshake = AudioScript::Handshake::Refuse;
    // Only the prefix is fixed; the rest is the connection's own error text. The streamed call
    // would run another admission, but gtest evaluates it only when the check fails.
    EXPECT_TRUE(failure_of(refused).starts_with("audio WS connect failed: ")) << failure_of(refused);
}

TEST_F(HuddleAdmissionTest, ARelayWhoseCertificateTheSystemDoesNotTrustIsRefused) {
    // The queued script would admit the client, so the refusal can only come from the certificate.
    relay->enqueue_audio(AudioScript::admitting("c", joined_with("1")));
    // Empty options leave out the additional authority that the test relay depends on.
    auto system_only = make_huddle_tls({});
    ASSERT_TRUE(system_only) << system_only.error();
    auto admission =
        start(admit_huddle_audio(request(), *system_only, zuvo::testing::huddle_test_signer(), clock));
    ASSERT_EQ(admission.wait_for(20s), std::future_status::ready);
    const auto admitted = admission.get();
    ASSERT_FALSE(admitted);
    EXPECT_TRUE(admitted.error().starts_with("audio WS connect failed: ")) << admitted.error();
    // No connection is recorded, so the client gave up before the relay had an upgrade request to
    // note.
    EXPECT_TRUE(relay->audio_connections().empty());
}

TEST_F(HuddleAdmissionTest, ASilentRelayTimesOutAfterFiveSecondsAndAStalledHandshakeAfterFifteen) {
    AudioScript silent;
    silent.steps = {AudioStep::hold()};
    relay->enqueue_audio(silent);
    auto admission = start_admission();
    // The clock may move only once the client is waiting on the 5-second deadline. Advanced
    // earlier, it would be read afterwards, and the deadline would land 5 seconds beyond the new
    // time.
    ASSERT_TRUE(zuvo::testing::clock_waits_for(clock, clock.now() + 5s));
    clock.advance(5s);
    ASSERT_EQ(admission.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(admission.get().error(), "Huddle challenge timed out");

    AudioScript stalled;
    stalled.handshake = AudioScript::Handshake::Stall;
    relay->enqueue_audio(stalled);
    admission = start_admission();
    // The count is 2 because the silent connection above is still in the relay's list. Waiting for
    // it makes sure that the second attempt is under way before the clock moves.
    ASSERT_TRUE(relay->wait_for_audio([](const auto& connections) { return connections.size() == 2; }, 10s));
    // The handshake never completes, so no reply limit is running and only the overall one
    // applies. At 14 seconds the admission must still be pending, checked for 200 ms of real time;
    // one more second makes 15 and ends it.
    clock.advance(14s);
    EXPECT_EQ(admission.wait_for(200ms), std::future_status::timeout);
    clock.advance(1s);
    ASSERT_EQ(admission.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(admission.get().error(), "Huddle connection timed out");
}

// An empty bundle file stands in for a system without roots, whatever the machine has installed.
// The test calls make_huddle_tls because huddle_tls_config keeps its first result for the process,
// which would make the outcome depend on test order.
TEST(HuddleTlsTest, NoSystemRootsIsItsOwnFailure) {
    const zuvo::testing::TemporaryFolder folder;
    const auto empty = folder.path() / "empty.pem";
    zuvo::testing::write_file(empty, "");
    const zuvo::testing::ScopedEnvironmentVariable bundle("SSL_CERT_FILE", empty.string());
    EXPECT_EQ(make_huddle_tls({}).error(), "System TLS certificates unavailable");
}

}  // namespace
}  // namespace zuvo::audio_client
