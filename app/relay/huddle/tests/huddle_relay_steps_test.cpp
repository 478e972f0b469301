// The relay steps of a huddle against the loopback relay: publishing room events and the
// membership check, checked with the independent judges.
#include <gtest/gtest.h>

#include "app/relay/huddle/huddle_audio.hpp"
#include "app/relay/huddle/huddle_membership.hpp"
#include "app/relay/huddle/huddle_room_events.hpp"
#include "app/relay/huddle/publish_huddle_room.hpp"
#include "app/relay/huddle/tests/huddle_session_fixture.hpp"
#include "core/json/parse.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::ScriptedReply;

// Packs a recorded request into the JSON text that the nip98.mjs judge receives. The URL is
// rebuilt from the relay's own address and the recorded target, and a missing Authorization header
// becomes an empty string, so the case still reaches the judge.
std::string authorization_case(const zuvo::testing::TestRelay& relay,
                               const zuvo::testing::RecordedRequest& request) {
    nlohmann::json judged = {{"authorization", request.header("Authorization").value_or("")},
                             {"url", relay.url(request.target)},
                             {"method", request.method}};
    // The body goes in as hex because a JSON string has to be valid UTF-8, while a request body
    // may hold any bytes. A request without a body gets no such member at all.
    if (!request.body.empty()) {
        judged["body"] = text::hex_encode(
            std::span(reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size()));
    }
    return judged.dump();
}

class HuddleRelayStepsTest : public HuddleRelayTest {
protected:
    // Starts the task through the fixture and blocks the test thread until it has a result. Taking
    // more than 20 seconds is recorded as a test failure.
    template <typename T>
    T run(platform::Task<T> task) {
        auto done = start(std::move(task));
        EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
        return done.get();
    }

    // Publishes as the person whose key the fixture's signer holds. The last argument is the
    // identity the caller expects, and publishing is refused when the signer's differs from it.
    std::expected<void, std::string> publish(crypto::EventTemplate event) {
        return run(publish_huddle_room(std::move(event), huddle_relay(), relay->origin(),
                                       zuvo::testing::huddle_person_key()));
    }

    // The result has three outcomes: true when the person is on the room's list too, false when
    // only the chat's list has them, and an error when neither does or the check itself fails.
    std::expected<bool, std::string> confirm(records::Call of) {
        return run(confirm_huddle_membership(huddle_relay(), std::move(of)));
    }
};

TEST_F(HuddleRelayStepsTest, PublishedEventsVerifyAndCarryNip98Authorization) {
    ASSERT_TRUE(publish(build_huddle_room_event(test_room, test_chat, platform::unix_now_seconds())));
    ASSERT_TRUE(
        publish(build_ephemeral_channel_event(48100, test_chat, test_room, platform::unix_now_seconds())));
    ASSERT_TRUE(publish(build_room_member_event(test_room, zuvo::testing::huddle_person_key(),
                                                platform::unix_now_seconds())));
    ASSERT_TRUE(publish(build_room_close_event(test_room, platform::unix_now_seconds())));

    const auto posted = peer.posted_events();
    // This has to stop the test on a mismatch, because the checks below index into the posted
    // events in the order they were published.
    ASSERT_EQ(posted.size(), 4u);
    std::vector<std::string> events;
    for (const auto& event : posted) {
        events.push_back("check " + event.dump());
    }
    // JSON arrays compare element by element, so the order of the tags matters as well as their
    // values. The \n inside the raw string is a JSON escape; parsing turns it into the real line
    // break that the event carries.
    EXPECT_EQ(posted[0].at("tags"),
              nlohmann::json::parse(
                  R"([["h",")" + test_room +
                  R"("],["name","Huddle"],["visibility","private"],)"
                  R"(["channel_type","stream"],["about","Zuvo Huddle (zuvo.huddles/v1)\nparent:)" +
                  test_chat + R"("],["ttl","3600"]])"));
    // The content is itself JSON held in a string, so it is compared as exact text: an added space
    // or another member would fail here.
    EXPECT_EQ(posted[1].at("content"), R"({"ephemeral_channel_id":")" + test_room + R"("})");
    std::vector<std::string> headers;
    // Publishing may touch no other address than /events, so each recorded request belongs to one
    // of the events and has its authorization judged.
    for (const auto& request : relay->requests()) {
        EXPECT_EQ(request.target, "/events");
        headers.push_back(authorization_case(*relay, request));
    }
    for (const auto& verdict : zuvo::testing::run_node_judge("events.mjs", events)) {
        EXPECT_EQ(verdict, "ok");
    }
    for (const auto& verdict : zuvo::testing::run_node_judge("nip98.mjs", headers)) {
        EXPECT_EQ(verdict, "ok");
    }
}

TEST_F(HuddleRelayStepsTest, PublishingRefusesAnotherIdentityAndReportsReceipts) {
    // The key of 64 f digits is not the signer's, so publishing stops before anything is sent. The
    // empty request list has to be checked here, before the next publish reaches the relay.
    const auto changed = run(publish_huddle_room(build_room_close_event(test_room, 1), huddle_relay(),
                                                 relay->origin(), std::string(64, 'f')));
    EXPECT_EQ(changed.error(), "Your identity changed. Reopen Huddles.");
    EXPECT_TRUE(relay->requests().empty());

    // The error text joins three parts: the action that belongs to kind 48100, the HTTP status,
    // and the error member of the relay's reply.
    peer.answer_kind(48100, ScriptedReply::with_body(403, R"({"error":"only members may announce"})"));
    EXPECT_EQ(publish(build_ephemeral_channel_event(48100, test_chat, test_room, 1)).error(),
              "Couldn\u2019t announce the Huddle in this chat (HTTP 403): only members may announce");
}

TEST_F(HuddleRelayStepsTest, MembershipIsReadFromTheNewestListsOfChatAndRoom) {
    const std::string person = zuvo::testing::huddle_person_key();
    // Being on the chat's list alone is enough to avoid an error, but the answer is false both for
    // a call without a room and for one whose room does not list the person yet.
    peer.list_member(test_chat, person);
    EXPECT_EQ(confirm(call()), false);
    EXPECT_EQ(confirm(call(test_room)), false);
    peer.list_member(test_room, person);
    EXPECT_EQ(confirm(call(test_room)), true);

    const auto queries = peer.queries();
    ASSERT_EQ(queries.size(), 3u);
    // Each group needs a filter of its own because limit counts per filter: one filter naming both
    // groups with limit 1 would bring back a single list. Only lists written by the relay's own
    // key are asked for. The one-element braces become JSON arrays, while the outer pairs become
    // an object.
    const auto filter = [&](const std::string& group) {
        return nlohmann::json{{"kinds", {39002}},
                              {"authors", {peer.relay_key()}},
                              {"#d", {group}},
                              {"limit", 1},
                              {"consistency", "strong"}};
    };
    EXPECT_EQ(queries[0], nlohmann::json::array({filter(test_chat)}));
    EXPECT_EQ(queries[1], nlohmann::json::array({filter(test_chat), filter(test_room)}));
    std::vector<std::string> headers;
    for (const auto& request : relay->requests()) {
        // Reading the relay's document at / goes without authorization; only the membership query
        // has to be signed.
        if (request.target == "/query") {
            headers.push_back(authorization_case(*relay, request));
        } else {
            EXPECT_EQ(request.target, "/");
            EXPECT_FALSE(request.header("Authorization"));
        }
    }
    for (const auto& verdict : zuvo::testing::run_node_judge("nip98.mjs", headers)) {
        EXPECT_EQ(verdict, "ok");
    }
}

TEST_F(HuddleRelayStepsTest, MembershipFailuresHaveTheirTexts) {
    const std::string person = zuvo::testing::huddle_person_key();
    const auto document = [](std::string body) { return ScriptedReply::with_body(200, std::move(body)); };
    const std::string valid = std::string(64, 'd');
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, ScriptedReply>> replies;
        std::string failure;
    };
    // A malformed self fails the check even with a valid pubkey beside it, so there is no falling
    // back from one to the other. Keys must be 64 lower-case hex digits. A 404 fails although its
    // body is a well-formed empty list, and a 200 fails when its body is an object instead of an
    // array. The first case scripts nothing, and the peer has been given no member.
    const Case cases[] = {
        {"not listed", {}, "You must belong to this Huddle or its original chat to join"},
        {"self of 63 digits",
         {{"/", document(R"({"self":")" + std::string(63, 'd') + R"(","pubkey":")" + valid + R"("})")}},
         "Relay identity unavailable"},
        {"upper-case key",
         {{"/", document(R"({"pubkey":")" + std::string(64, 'D') + R"("})")}},
         "Relay identity unavailable"},
        {"document not JSON", {{"/", document("<html>")}}, "Relay identity unavailable"},
        {"query 404",
         {{"/", document(R"({"pubkey":")" + valid + R"("})")},
          {"/query", ScriptedReply::with_body(404, "[]")}},
         "Could not verify channel membership"},
        {"query object",
         {{"/", document(R"({"pubkey":")" + valid + R"("})")}, {"/query", document("{}")}},
         "Invalid channel membership"},
    };
    for (const Case& test : cases) {
        for (const auto& [target, reply] : test.replies) {
            relay->enqueue_for(target, reply);
        }
        const auto checked = confirm(call());
        // Any successful check, whether true or false, is turned into "member", which matches none
        // of the expected texts and so shows up as a failure.
        EXPECT_EQ(checked ? std::string("member") : checked.error(), test.failure) << test.name;
    }

    auto changed = call();
    changed.viewer = std::string(64, 'f');
    // The cases above have already made requests, so the count is taken first; an unchanged count
    // shows that the refusal came without contacting the relay.
    const auto before = relay->requests().size();
    EXPECT_EQ(confirm(changed).error(), "Your identity changed. Reopen Huddles.");
    EXPECT_EQ(relay->requests().size(), before);
}

TEST_F(HuddleRelayStepsTest, TheAudioAddressDropsTheOriginsTrailingSlash) {
    for (const std::string origin :
         {"https://relay.example", "https://relay.example/", "https://relay.example:8443/"}) {
        auto of = call();
        of.community = origin;
        const auto request = huddle_audio_request(of, test_room);
        ASSERT_TRUE(request) << request.error();
        const std::string host =
            origin.find("8443") == std::string::npos ? "relay.example" : "relay.example:8443";
        EXPECT_EQ(request->relay_tag, "wss://" + host);
        EXPECT_EQ(request->url.href(), "wss://" + host + "/huddle/" + test_room + "/audio");
        EXPECT_EQ(request->parent, test_chat);
    }
}

}  // namespace
}  // namespace zuvo::app::relay::huddle
