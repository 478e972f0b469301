// The pure rules of a huddle: its destination, whether it is still wanted, the room events, the
// relay's receipts and refusals, and the member-list test.
#include <gtest/gtest.h>

#include "app/relay/huddle/group_member_list.hpp"
#include "app/relay/huddle/huddle_connection_loop.hpp"
#include "app/relay/huddle/huddle_room_events.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "app/relay/huddle/relay_receipt.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "platform/clock.hpp"
#include "testing/manual_clock.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::relay::huddle {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The two ids must differ, since a destination whose room equals its parent is refused.
const std::string chat = "0f0e0d0c-0b0a-4909-8807-060504030201";
const std::string room = "5a5a5a5a-1111-4222-8333-444455556666";

// A call that passes every check and names no room. Each case starts from a new one, so a change
// made by one case cannot leak into the next.
records::Call valid_call() {
    return {"11111111-2222-4333-8444-555555555555", "https://relay.example", std::string(64, 'a'), chat,
            std::nullopt};
}

TEST(HuddleDestinationTest, EveryFieldHasItsForm) {
    struct Case {
        const char* name;
        std::function<void(records::Call&)> change;
        std::string failure;
    };
    // Only the form of an id is checked, which is why the nil id passes, while upper-case digits,
    // braces and missing hyphens do not. An empty failure text stands for success.
    const Case cases[] = {
        {"valid", [](records::Call&) {}, ""},
        {"valid with room", [](records::Call& call) { call.room = room; }, ""},
        {"nil ids", [](records::Call& call) { call.id = "00000000-0000-0000-0000-000000000000"; }, ""},
        {"room equals parent", [](records::Call& call) { call.room = chat; }, "Invalid Huddle destination"},
        {"upper-case id", [](records::Call& call) { call.id = "11111111-2222-4333-8444-55555555555A"; },
         "Invalid Huddle destination"},
        {"braced id", [](records::Call& call) { call.id = "{11111111-2222-4333-8444-555555555555}"; },
         "Invalid Huddle destination"},
        {"32-digit parent", [](records::Call& call) { call.parent = std::string(32, 'a'); },
         "Invalid Huddle destination"},
        {"upper-case viewer", [](records::Call& call) { call.viewer = std::string(64, 'A'); },
         "Invalid Huddle destination"},
        {"short viewer", [](records::Call& call) { call.viewer = std::string(63, 'a'); },
         "Invalid Huddle destination"},
        {"bad room", [](records::Call& call) { call.room = "room"; }, "Invalid Huddle destination"},
        {"http community", [](records::Call& call) { call.community = "http://relay.example"; },
         "Relay access requires an HTTPS origin without credentials or a path"},
        {"community with a path and a bad id",
         [](records::Call& call) {
             // Both fields are wrong here, and the expected text is the one about the origin: the
             // community is judged before the ids.
             call.community = "https://relay.example/path";
             call.id = "x";
         },
         "Relay access requires an HTTPS origin without credentials or a path"},
        {"no community", [](records::Call& call) { call.community = "relay"; }, "Invalid relay origin"},
    };
    for (const Case& test : cases) {
        records::Call call = valid_call();
        test.change(call);
        const auto checked = check_huddle_destination(call);
        EXPECT_EQ(checked ? std::string() : checked.error(), test.failure) << test.name;
    }
}

TEST(HuddleStillWantedTest, TwentySecondsPassAndTwentyOneDoNot) {
    testing::ManualClock clock;
    clock.advance(100s);
    auto [cancel, receiver] = platform::make_watch_cell(false);
    // The touch is stored in whole seconds of the same clock. An age of exactly 20 seconds still
    // counts as wanted, and the next second ends it.
    std::atomic<std::uint64_t> touched{monotonic_second_count(clock)};
    clock.advance(20s);
    EXPECT_TRUE(huddle_still_wanted(receiver, touched, clock));
    clock.advance(1s);
    EXPECT_EQ(huddle_still_wanted(receiver, touched, clock).error(), "Huddle cancelled");
    // The touch now lies 50 seconds ahead of the clock. With unsigned seconds, a plain subtraction
    // would wrap round to a huge age and cancel a Huddle that was only just touched.
    touched = monotonic_second_count(clock) + 50;
    EXPECT_TRUE(huddle_still_wanted(receiver, touched, clock)) << "a touch ahead counts as now";
    // Cancelling wins over a touch that is still fresh, and gives the same text as running out of
    // time.
    cancel.set(true);
    EXPECT_EQ(huddle_still_wanted(receiver, touched, clock).error(), "Huddle cancelled");
}

TEST(HuddlesTest, AHolderThatFailsLeavesTheStateUnavailable) {
    Huddles huddles;
    auto [cancel, receiver] = platform::make_watch_cell(false);
    auto [ended_sender, ended] = platform::make_watch_cell(false);
    // The slot is filled first, so that the failure below happens while a Huddle is active.
    ASSERT_TRUE(huddles.with_slot([&](Huddles::Slot& slot) {
        slot = ActiveHuddle{"h", std::move(cancel), ended, std::make_shared<std::atomic<std::uint64_t>>(0)};
    }));
    // The exception passes through to the caller, and it also leaves a lasting mark: from then on
    // with_slot returns an error without running its callback, so nobody works on a slot that a
    // failed holder may have left half changed.
    EXPECT_THROW((void)huddles.with_slot([](Huddles::Slot&) { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
    bool reached = false;
    EXPECT_EQ(huddles.with_slot([&](Huddles::Slot&) { reached = true; }).error(), "Huddles unavailable");
    EXPECT_FALSE(reached);
}

TEST(HuddleRoomEventsTest, EventsCarryTheirExactTagsAndContent) {
    const auto created = build_huddle_room_event(room, chat, 5);
    // The template lists the time, the kind, the tags and the content, in that order. The parent
    // chat appears only inside the about text, after a line break.
    EXPECT_EQ(created, (crypto::EventTemplate{5,
                                              9007,
                                              {{"h", room},
                                               {"name", "Huddle"},
                                               {"visibility", "private"},
                                               {"channel_type", "stream"},
                                               {"about", "Zuvo Huddle (zuvo.huddles/v1)\nparent:" + chat},
                                               {"ttl", "3600"}},
                                              ""}));
    // This event is addressed to the chat through its h tag and names the room only in its
    // content, whereas the three other events are addressed to the room.
    EXPECT_EQ(
        build_ephemeral_channel_event(48100, chat, room, 6),
        (crypto::EventTemplate{6, 48100, {{"h", chat}}, R"({"ephemeral_channel_id":")" + room + R"("})"}));
    EXPECT_EQ(build_room_member_event(room, std::string(64, 'b'), 7),
              (crypto::EventTemplate{7, 9000, {{"h", room}, {"p", std::string(64, 'b')}}, ""}));
    EXPECT_EQ(build_room_close_event(room, 8),
              (crypto::EventTemplate{8, 9002, {{"h", room}, {"archived", "true"}}, ""}));
    // A kind without a text of its own gets this general wording.
    EXPECT_EQ(huddle_action_text(1), "update the Huddle");
    // A time before 1970 becomes 0 instead of wrapping round to a huge unsigned number, and
    // fractions are cut off: 1500 ms gives 1.
    EXPECT_EQ(platform::unix_seconds_at(std::chrono::system_clock::time_point(-5s)), 0u);
    EXPECT_EQ(platform::unix_seconds_at(std::chrono::system_clock::time_point(1500ms)), 1u);
}

TEST(RelayReceiptTest, ReceiptsAreJudgedByStatusIdAndAcceptance) {
    const std::string id = std::string(64, 'e');
    // Longer than the 300 characters that a relay's detail may take up in an error text.
    const std::string printable(500, 'x');
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::uint16_t kind;
        std::string failure;
    };
    const Case cases[] = {
        {"accepted", 201, R"({"event_id":")" + id + R"(","accepted":true})", 9007, ""},
        {"accepted as text", 201, R"({"event_id":")" + id + R"(","accepted":"true"})", 9007,
         "Relay did not accept the request to create the Huddle room"},
        {"another id", 200, R"({"event_id":"abc","accepted":true,"error":"dup"})", 9000,
         "Relay did not accept the request to confirm Huddle chat membership: dup"},
        {"forbidden with error", 403, R"({"error":"only members may post","message":"m"})", 48100,
         "Couldn\u2019t announce the Huddle in this chat (HTTP 403): only members may post"},
        {"failure without detail", 500, "oops", 9007, "Couldn\u2019t create the Huddle room (HTTP 500)"},
        {"blank message", 200, R"({"accepted":false,"message":"  "})", 9007,
         "Relay did not accept the request to create the Huddle room"},
        {"close not JSON", 200, "not json", 9002,
         "Invalid receipt while trying to close the temporary Huddle room"},
        {"long detail cut", 400, R"({"error":")" + printable + R"("})", 9002,
         "Couldn\u2019t close the temporary Huddle room (HTTP 400): " + std::string(300, 'x')},
        {"controls removed", 400, R"({"error":"a\nb\u0085c\u007fd"})", 1,
         "Couldn\u2019t update the Huddle (HTTP 400): abcd"},
        {"non-text error falls to message", 400, R"({"error":5,"message":"later"})", 1,
         "Couldn\u2019t update the Huddle (HTTP 400): later"},
    };
    for (const Case& test : cases) {
        // The action text completes the sentence of the error, so kind 9002 yields "close the
        // temporary Huddle room" after either opening.
        const auto judged = read_relay_receipt(test.status, test.body, id, huddle_action_text(test.kind));
        EXPECT_EQ(judged ? std::string() : judged.error(), test.failure) << test.name;
    }
}

TEST(RelayReceiptTest, LastingRefusalsAreRecognisedCaseSensitively) {
    // The phrase may stand anywhere in the relay's text, here in the middle of a longer sentence.
    EXPECT_TRUE(huddle_refusal_reason("relay: you are not a member here"));
    EXPECT_TRUE(huddle_refusal_reason("only members"));
    EXPECT_TRUE(huddle_refusal_reason("the huddle has ended"));
    EXPECT_TRUE(huddle_refusal_reason("channel is archived"));
    // The capital N alone prevents the match. A plain disconnection, on the next line, is not a
    // lasting refusal either.
    EXPECT_FALSE(huddle_refusal_reason("Not a member"));
    EXPECT_FALSE(huddle_refusal_reason("Huddle disconnected"));
}

class GroupMemberListTest : public ::testing::Test {
protected:
    // Builds a list that is really signed: a d tag names the group and one p tag follows for each
    // member. Another secret gives a list by a foreign author, and another kind gives an event
    // that is not a member list.
    json list(const std::vector<std::uint8_t>& secret, std::uint64_t created_at, std::string group,
              std::vector<std::string> members, std::uint16_t kind = 39002) {
        crypto::EventTemplate event{created_at, kind, {{"d", std::move(group)}}, ""};
        for (auto& member : members) {
            event.tags.push_back({"p", std::move(member)});
        }
        return crypto::signed_event_json(*crypto::sign_event(secret, std::move(event), 1 << 20, m_random));
    }

    const std::vector<std::uint8_t> relay_secret = std::vector<std::uint8_t>(32, 0x21);
    const std::vector<std::uint8_t> other_secret = std::vector<std::uint8_t>(32, 0x42);
    // Computed from relay_secret, which therefore has to be declared above it: members are
    // initialised in the order of their declaration.
    const std::string relay_key = *crypto::public_key_hex(relay_secret);
    const std::string member = std::string(64, 'b');
    const std::vector<std::string> groups{chat, room};

private:
    testing::SeededRandomSource m_random{3};
};

TEST_F(GroupMemberListTest, OnlyTheNewestValidListOfAGroupCounts) {
    // Lists are not merged. The newer one replaces the older, so a person missing from it is no
    // longer a member.
    const json older_with = list(relay_secret, 10, chat, {member});
    const json newer_without = list(relay_secret, 11, chat, {});
    EXPECT_TRUE(group_member_list_contains(std::vector{older_with}, relay_key, member, groups));
    EXPECT_FALSE(
        group_member_list_contains(std::vector{older_with, newer_without}, relay_key, member, groups));

    // This list is newer and empty, but another key signed it. Authorship has to be settled before
    // times are compared, or anyone could displace the relay's list.
    const json foreign_newer = list(other_secret, 12, chat, {});
    EXPECT_TRUE(
        group_member_list_contains(std::vector{foreign_newer, older_with}, relay_key, member, groups));

    // Two newer, empty lists that must not count: one with a signature overwritten after signing,
    // the other properly signed but of kind 39001. If either were accepted, the member would be
    // lost.
    json forged = list(relay_secret, 13, chat, {});
    forged["sig"] = std::string(128, '0');
    EXPECT_TRUE(group_member_list_contains(
        std::vector{older_with, forged, list(relay_secret, 14, chat, {}, 39001)}, relay_key, member, groups));

    // The newest list is chosen for each group separately, so the room's list from time 5 counts
    // beside the chat's from time 11. It stops counting once the room is not among the groups
    // asked for.
    const json in_room = list(relay_secret, 5, room, {member});
    EXPECT_TRUE(group_member_list_contains(std::vector{newer_without, in_room}, relay_key, member, groups));
    EXPECT_FALSE(group_member_list_contains(std::vector{in_room}, relay_key, member, std::vector{chat}));
    // Entries that are not events at all are passed over without an exception.
    EXPECT_FALSE(group_member_list_contains(std::vector{json(5), json::object()}, relay_key, member, groups));
}

TEST_F(GroupMemberListTest, EqualTimesAreDecidedByTheSmallerId) {
    const json first = list(relay_secret, 20, chat, {member});
    const json second = list(relay_secret, 20, chat, {});
    // An id is a hash over the event, tags included, so the two lists have different ids, and
    // which is smaller is worked out here. Asking in both orders shows that the position in the
    // input does not decide.
    const bool first_is_smaller = first.at("id").get<std::string>() < second.at("id").get<std::string>();
    EXPECT_EQ(group_member_list_contains(std::vector{first, second}, relay_key, member, groups),
              first_is_smaller);
    EXPECT_EQ(group_member_list_contains(std::vector{second, first}, relay_key, member, groups),
              first_is_smaller);
}

TEST(ReconnectionWaitTest, WaitsDoubleToFifteenSecondsWithAQuarterOfJitter) {
    // The base doubles from 1000 ms and is capped: attempt 4 would give 16000 and gets 15000, as
    // do all later attempts in the table.
    const std::uint32_t attempts[] = {0, 1, 2, 3, 4, 5, 9};
    const std::int64_t bases[] = {1000, 2000, 4000, 8000, 15000, 15000, 15000};
    for (std::size_t index = 0; index < std::size(attempts); ++index) {
        EXPECT_EQ(reconnection_wait(attempts[index], 0).count(), bases[index]);
        // The second argument is a random byte, and 255 adds the full quarter. It is added after
        // the cap, so the longest wait is 15000 + 3750 = 18750 ms.
        EXPECT_EQ(reconnection_wait(attempts[index], 255).count(), bases[index] + bases[index] / 4);
    }
    // A byte of 128 lands about halfway: 125 of the possible 250 ms.
    EXPECT_EQ(reconnection_wait(0, 128).count(), 1125);
    // The number is written as eight bytes with the most significant first.
    EXPECT_EQ(keep_alive_payload(0x0102030405060708), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

}  // namespace
}  // namespace zuvo::app::relay::huddle
