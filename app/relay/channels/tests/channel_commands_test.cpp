// The channel, direct-message and signing commands in process through the dispatcher, against
// the loopback relay: what reaches the relay, byte for byte, and what never does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "core/text/uuid_text.hpp"
#include "testing/app/channel_command_fixture.hpp"
#include "testing/event_builders.hpp"
#include "testing/node_judge.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::relay::channels {
namespace {

using nlohmann::json;
using platform::shell::AnswerKind;
using zuvo::testing::event_json;
using zuvo::testing::hex64;
using zuvo::testing::RecordedAnswer;
using zuvo::testing::RecordedRequest;
using zuvo::testing::ScriptedReply;
using zuvo::testing::uuid_of;

using ChannelCommandTest = zuvo::testing::ChannelCommandTest;

// Both tags count: the refusal test edits the second one, "archived", through tags[1][1], so the
// order here must stay as it is.
json archive_event() {
    return event_json(9002, {{"h", uuid_of('1')}, {"archived", "true"}});
}

// An event signed by the key of 32 bytes `key_byte`.
json signed_by(std::uint8_t key_byte, const json& event) {
    // Signing here skips the dispatcher and its rules, which lets a test hold a correctly signed
    // event that the sign command itself would refuse. A signing failure makes value() throw and
    // so fails the test at once.
    zuvo::testing::SeededRandomSource random(3);
    const std::vector<std::uint8_t> key(32, key_byte);
    crypto::EventTemplate form{event["created_at"], event["kind"],
                               event["tags"].get<std::vector<crypto::Tag>>(), event["content"]};
    return crypto::signed_event_json(
        identity::sign_relay_event(key, std::move(form), identity::default_event_size_limit, random).value());
}

// An event signed by another key than the person's.
json signed_by_stranger(const json& event) {
    // The key is 32 bytes of value 9, so this only works as a stranger while the fixture's
    // own_key_byte is another value.
    return signed_by(9, event);
}

// The body goes to the judge as hex because a JSON dump throws on text that is not valid UTF-8,
// while hex carries every byte unchanged.
std::string hex_of(const std::string& bytes) {
    return text::hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The nip98 judge's line for a request the relay received.
std::string authorization_case(const zuvo::testing::TestRelay& relay, const RecordedRequest& request) {
    // A request without the header gives an empty string, so the judge still gets a complete line
    // to rule on. The relay records only the target, so the full URL is rebuilt from the relay's
    // own address.
    return json{{"authorization", request.header("Authorization").value_or("")},
                {"url", relay.url(request.target)},
                {"method", request.method},
                {"body", hex_of(request.body)}}
        .dump();
}

// Signs an archive event through the dispatcher, pads it to the largest body allowed, publishes
// it, then adds a single byte and expects a refusal. The relay's record shows that only the first
// of the two publications arrived.
TEST_F(ChannelCommandTest, PublishSendsTheEventAsTheExactBodyUpToOneMebibyte) {
    const RecordedAnswer signed_answer =
        call("relay_channel_sign",
             {{"community", relay->origin()}, {"route", "channel-lifecycle"}, {"event", archive_event()}});
    ASSERT_EQ(signed_answer.kind, AnswerKind::Success) << signed_answer.value;
    json event = signed_answer.value;
    // The interface may add members of its own; they travel with the event and fill it out.
    event["padding"] = "";
    // The empty padding member is set first so that its name, quotes and comma are already in the
    // measured size. Each "x" then adds exactly one byte: were the dump 600 bytes long, 1,047,976
    // of them would bring it to 1,048,576.
    event["padding"] = std::string(1'048'576 - event.dump().size(), 'x');
    ASSERT_EQ(event.dump().size(), 1'048'576u);

    // An error status is scripted on purpose: the command counts as successful once the relay has
    // answered, and hands the status, headers and body back for the caller to judge.
    relay->enqueue(ScriptedReply::with_body(503, R"({"error":"busy"})"));
    const RecordedAnswer answer =
        call("relay_channel_publish",
             {{"community", relay->origin()}, {"route", "channel-lifecycle"}, {"event", event}});
    ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    EXPECT_EQ(answer.value, (json{{"status", 503},
                                  {"headers", {{"content-type", "application/json"}}},
                                  {"body", R"({"error":"busy"})"}}));
    const auto received = relay->requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/events");
    // Comparing with the dump of the padded event shows that the added member is sent too, and
    // that nothing is reordered or dropped on the way.
    EXPECT_EQ(received[0].body, event.dump());

    // This makes 1,048,577 bytes. The refusal comes before any sending, so the relay's count stays
    // at the one request from above.
    event["padding"] = event["padding"].get<std::string>() + "x";
    const RecordedAnswer refused =
        call("relay_channel_publish",
             {{"community", relay->origin()}, {"route", "channel-lifecycle"}, {"event", event}});
    EXPECT_EQ(refused.value, "Invalid relay request body");
    EXPECT_EQ(relay->requests().size(), 1u);

    // The authorization is judged against the URL, method and body the relay really received, not
    // against what the test meant to send.
    const auto verdicts =
        zuvo::testing::run_node_judge("nip98.mjs", {authorization_case(*relay, received[0])});
    EXPECT_EQ(verdicts, std::vector<std::string>{"ok"});
}

TEST_F(ChannelCommandTest, RefusalsLeaveTheRelayWithoutARequest) {
    // This event is validly signed by the person, so the rows built on it are refused for the one
    // thing they change.
    const json own_archive =
        call("relay_channel_sign",
             {{"community", relay->origin()}, {"route", "channel-lifecycle"}, {"event", archive_event()}})
            .value;
    // The tag is changed after signing, so the id and signature still belong to "true". The author
    // is still the person, which carries the event past the lifecycle check and on to the
    // signature check.
    json changed = own_archive;
    changed["tags"][1][1] = "false";
    // Wrong in two ways, by author and by signature. The expected text is that of the lifecycle
    // check, which shows that the author is looked at before the signature.
    json stranger_badly_signed = signed_by_stranger(archive_event());
    stranger_badly_signed["sig"] = own_archive["sig"];
    // The person removing their own key. It is tried twice below: unsigned through the sign
    // command, and correctly signed through publish, so that skipping the first command does not
    // get it past the rule.
    const json member_removal = event_json(9001, {{"h", uuid_of('2')}, {"p", own_key()}});
    struct Refusal {
        std::string command;
        json payload;
        std::string text;
    };
    // Each row pairs a command with the exact text it must fail with. The same archive event is
    // refused under the route "channel-details", so the route has to fit the event. In the last
    // row the "a" tag names the key of repeated "c" as the author, which is not the person's, so
    // the deletion is refused.
    const std::vector<Refusal> refusals = {
        {"relay_channel_publish",
         {{"community", relay->origin()},
          {"route", "channel-lifecycle"},
          {"event", signed_by_stranger(archive_event())}},
         "Invalid channel lifecycle command"},
        {"relay_channel_publish",
         {{"community", relay->origin()}, {"route", "channel-lifecycle"}, {"event", stranger_badly_signed}},
         "Invalid channel lifecycle command"},
        {"relay_channel_publish",
         {{"community", relay->origin()}, {"route", "channel-lifecycle"}, {"event", changed}},
         "Invalid outgoing signature"},
        {"relay_channel_publish",
         {{"community", relay->origin()}, {"route", "channel-details"}, {"event", own_archive}},
         "Invalid channel lifecycle command"},
        {"relay_channel_publish",
         {{"community", relay->origin() + "path"}, {"route", "channel-lifecycle"}, {"event", own_archive}},
         "Relay access requires an HTTPS origin without credentials or a path"},
        {"relay_channel_sign",
         {{"community", relay->origin()}, {"route", "member-administration"}, {"event", member_removal}},
         "Invalid member administration command"},
        {"relay_channel_publish",
         {{"community", relay->origin()},
          {"route", "member-administration"},
          {"event", signed_by(own_key_byte, member_removal)}},
         "Invalid channel lifecycle command"},
        {"relay_direct_message",
         {{"community", relay->origin()}, {"pubkeys", json::array()}},
         "Choose between one and eight other people."},
        {"relay_direct_message",
         {{"community", relay->origin()}, {"pubkeys", {hex64('c'), own_key()}}},
         "Choose between one and eight other people."},
        {"relay_sign",
         {{"community", relay->origin()}, {"event", event_json(4, zuvo::testing::Tags{})}},
         "This event is not supported by the packaged relay connection"},
        {"relay_sign",
         {{"community", relay->origin()},
          {"event", event_json(5, {{"a", "30177:" + hex64('c') + ":" + hex64('9')}, {"k", "30177"}})}},
         "Only the author can delete this event"},
    };
    // The trace names the failing row by the first 200 characters of its payload, since a full
    // signed event would swamp the output.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.payload.dump().substr(0, 200));
        const RecordedAnswer answer = call(refusal.command, refusal.payload);
        EXPECT_EQ(answer.kind, AnswerKind::Failure);
        EXPECT_EQ(answer.value, refusal.text);
    }
    // One check after the loop covers all rows, and the signing of the archive event at the start
    // as well: neither signing nor a refusal may reach the relay.
    EXPECT_TRUE(relay->requests().empty());
}

// The event sent here is no template at all, so checking it first would give a different text.
// Getting "Sign in first" proves that the identity is asked for before the event is read.
TEST_F(ChannelCommandTest, WithNobodySignedInPublishAnswersTheIdentityBeforeTheRules) {
    zuvo::testing::IdentityFixture nobody;
    // The fixture's states are replaced by a fresh set that holds only the identity host with
    // nobody signed in; the relay stays the fixture's, so its request count can still be checked.
    m_states = std::make_shared<app::dispatch::ManagedStates>();
    m_states->manage(std::make_shared<app::identity::IdentityHost>(*nobody.host));
    const RecordedAnswer answer =
        call("relay_channel_publish", {{"community", relay->origin()},
                                       {"route", "channel-lifecycle"},
                                       {"event", json{{"kind", "not even a template"}}}});
    EXPECT_EQ(answer.value, "Sign in first");
    EXPECT_TRUE(relay->requests().empty());
}

// The relay's answer to a direct-message request, echoing the id of the event it received.
ScriptedReply direct_message_reply(const RecordedRequest& request, std::uint16_t status, json accepted,
                                   std::string message, bool same_event = true) {
    // The id is known only once the request has arrived, because every request is signed anew.
    // That is why this runs as a responder and not as a reply queued beforehand.
    const json event = json::parse(request.body);
    // The accepted value is passed as JSON so that a row can send the text "true" in place of the
    // boolean. The member "extra" goes with every answer, so the accepted row also shows that
    // unknown members are tolerated.
    return ScriptedReply::with_body(
        status, json{{"event_id", same_event ? event["id"].get<std::string>() : hex64('0')},
                     {"accepted", std::move(accepted)},
                     {"message", std::move(message)},
                     {"extra", 1}}
                    .dump());
}

// Runs the same request against eight scripted answers, checking the returned value and the event
// the relay received each time, then has all events and authorization headers judged together.
TEST_F(ChannelCommandTest, DirectMessagesSendTheSignedRequestAndCheckTheRelaysAnswer) {
    const std::string channel = uuid_of('7');
    // The relay's message is text that itself holds JSON after the prefix "response:". The second
    // member shows that the inner object may carry more than the channel id.
    const std::string answer_object = json{{"channel_id", channel}, {"other", "x"}}.dump();
    struct Answer {
        std::string label;
        std::uint16_t status;
        json accepted;
        std::string message;
        bool same_event;
        json expected;
    };
    const std::string not_opened = "The direct message could not be opened. Try again.";
    const std::string invalid = "The relay returned an invalid direct message.";
    // Two failure texts divide the rows. A status other than 200, an accepted value that is not
    // the boolean true, a foreign event id or a missing prefix means the message was not opened.
    // Once the prefix matches, an unusable remainder is an invalid message: "response:{channel"
    // passes the prefix and then fails to parse.
    const std::vector<Answer> answers = {
        {"accepted", 200, true, "response:" + answer_object, true, channel},
        {"status 201", 201, true, "response:" + answer_object, true, not_opened},
        {"status 202", 202, true, "response:" + answer_object, true, not_opened},
        {"accepted as text", 200, "true", "response:" + answer_object, true, not_opened},
        {"another event", 200, true, "response:" + answer_object, false, not_opened},
        {"a prefix in other letter case", 200, true, "Response:" + answer_object, true, not_opened},
        {"no JSON after the prefix", 200, true, "response:{channel", true, invalid},
        {"an upper-case channel id", 200, true,
         "response:" + json{{"channel_id", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"}}.dump(), true, invalid},
    };
    // The keys are deliberately out of order, c, b, d, so the comparison by index below would
    // notice if the command sorted them.
    const std::vector<std::string> people = {hex64('c'), hex64('b'), hex64('d')};
    std::vector<std::string> client_ids;
    std::vector<std::string> judged_events;
    std::vector<std::string> judged_headers;
    for (const Answer& scripted : answers) {
        SCOPED_TRACE(scripted.label);
        // The responder is replaced on every pass, before the call that triggers it, so each
        // request is answered from its own row.
        relay->set_responder([&](const RecordedRequest& request) {
            return direct_message_reply(request, scripted.status, scripted.accepted, scripted.message,
                                        scripted.same_event);
        });
        // The relay keeps the requests of earlier rows, so the check is for growth by one and not
        // for a fixed count.
        const std::size_t before = relay->requests().size();
        const RecordedAnswer answer =
            call("relay_direct_message", {{"community", relay->origin()}, {"pubkeys", people}});
        EXPECT_EQ(answer.value, scripted.expected);
        const auto received = relay->requests();
        ASSERT_EQ(received.size(), before + 1);
        const RecordedRequest& request = received.back();
        EXPECT_EQ(request.target, "/events");
        const json event = json::parse(request.body);
        EXPECT_EQ(event["kind"], 41010);
        EXPECT_EQ(event["content"], "");
        EXPECT_EQ(event["pubkey"], own_key());
        // Three "p" tags, one for each person in the given order, and the "client" tag last. The
        // person's own key appears only as the author.
        ASSERT_EQ(event["tags"].size(), 4u);
        for (std::size_t index = 0; index < people.size(); ++index) {
            EXPECT_EQ(event["tags"][index], (json{"p", people[index]}));
        }
        const json& client = event["tags"][3];
        ASSERT_EQ(client.size(), 2u);
        EXPECT_EQ(client[0], "client");
        EXPECT_TRUE(text::is_lowercase_uuid(client[1].get<std::string>()));
        // A UUID's version digit sits at index 14: eight digits, a hyphen, four digits and another
        // hyphen come before it. A "4" there marks a random UUID.
        EXPECT_EQ(client[1].get<std::string>()[14], '4');
        client_ids.push_back(client[1]);
        // The judge's line is the word "check" with the event's JSON directly behind it, with no
        // separator.
        judged_events.push_back("check" + request.body);
        judged_headers.push_back(authorization_case(*relay, request));
    }
    // Sorting puts equal ids side by side, so adjacent_find reaches the end only if all eight
    // differ. A repeated request to the same people must still carry a client id of its own.
    std::ranges::sort(client_ids);
    EXPECT_EQ(std::ranges::adjacent_find(client_ids), client_ids.end());
    // The lines are gathered during the loop and judged in one run, so the outside judge is
    // started once for all events and once for all headers.
    for (const std::string& verdict : zuvo::testing::run_node_judge("events.mjs", judged_events)) {
        EXPECT_EQ(verdict, "ok");
    }
    for (const std::string& verdict : zuvo::testing::run_node_judge("nip98.mjs", judged_headers)) {
        EXPECT_EQ(verdict, "ok");
    }
}

// The tags stand in the order the creation rule demands, with the optional client id last; a
// successful signing must return them unchanged.
json channel_creation() {
    return event_json(9007, {{"h", uuid_of('3')},
                             {"name", "Launch"},
                             {"visibility", "open"},
                             {"channel_type", "stream"},
                             {"client-id", uuid_of('4')}});
}

// Creation is the one kind here whose signing depends on the relay, so the test counts requests:
// one GET of "/" for each creation, none for the three other kinds.
TEST_F(ChannelCommandTest, ChannelCreationAsksTheRelayDocumentOnceAndNoOtherKindAsksAnything) {
    const json self = hex64('f');
    struct Document {
        std::string label;
        json document;
        std::optional<std::string> refusal;
    };
    // Each refused row breaks one condition: the number 29 must be a JSON number, so [1, "29"]
    // does not count, and "self" must be present and be a public key.
    const std::vector<Document> documents = {
        {"groups announced", {{"self", self}, {"supported_nips", {1, 11, 29}}}, std::nullopt},
        {"29 as text", {{"self", self}, {"supported_nips", {1, "29"}}}, "Channel creation is unavailable"},
        {"self not a key", {{"self", "relay"}, {"supported_nips", {29}}}, "Channel creation is unavailable"},
        {"no self", {{"supported_nips", {29}}}, "Channel creation is unavailable"},
    };
    for (const Document& entry : documents) {
        SCOPED_TRACE(entry.label);
        const std::size_t before = relay->requests().size();
        relay->enqueue(ScriptedReply::with_body(200, entry.document.dump(), "application/nostr+json"));
        const RecordedAnswer answer =
            call("relay_sign", {{"community", relay->origin()}, {"event", channel_creation()}});
        const auto received = relay->requests();
        // Every attempt fetches the document again. The first row is accepted, and the second
        // still makes its own request and is refused by what it then reads.
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().method, "GET");
        EXPECT_EQ(received.back().target, "/");
        if (entry.refusal) {
            EXPECT_EQ(answer.value, *entry.refusal);
        } else {
            ASSERT_EQ(answer.kind, AnswerKind::Success) << answer.value;
            EXPECT_EQ(answer.value["tags"], channel_creation()["tags"]);
        }
    }
    // A document that could not be fetched has a text of its own, so a failing relay is not
    // mistaken for one that lacks channel groups.
    relay->enqueue(ScriptedReply::with_body(500, "{}"));
    EXPECT_EQ(call("relay_sign", {{"community", relay->origin()}, {"event", channel_creation()}}).value,
              "Zuvo discovery failed");

    const std::size_t before = relay->requests().size();
    // The authentication event names this relay's own port in its "relay" tag, because one that
    // names another relay is refused as a mismatch.
    for (const json& event :
         {event_json(9, zuvo::testing::Tags{}, "hi"), event_json(45010, zuvo::testing::Tags{}),
          event_json(22242,
                     {{"relay", "wss://127.0.0.1:" + std::to_string(relay->port())}, {"challenge", "c"}})}) {
        const RecordedAnswer answer = call("relay_sign", {{"community", relay->origin()}, {"event", event}});
        EXPECT_EQ(answer.kind, AnswerKind::Success) << answer.value;
    }
    EXPECT_EQ(relay->requests().size(), before);
}

TEST_F(ChannelCommandTest, ALargeRecordIsRefusedWhenItsSignedFormPassesTheLimit) {
    // The canonical form fits 524,272 bytes exactly; the signed event adds its id, key and
    // signature and so no longer does.
    const json fitting =
        zuvo::testing::with_canonical_size(event_json(45010, zuvo::testing::Tags{}), 524'272, 'x', 'x');
    // The size is checked on the signed event as well as on the canonical form, so a template that
    // just fits the first is still turned away by the second.
    EXPECT_EQ(call("relay_sign", {{"community", relay->origin()}, {"event", fitting}}).value,
              "Relay event is too large");
    // Cutting 400 characters leaves a canonical form of 523,872 bytes. The id and signature take
    // 64 and 128 hex characters, and their names and quotes a little more, so the signed event now
    // fits.
    json smaller = fitting;
    smaller["content"] = smaller["content"].get<std::string>().substr(400);
    EXPECT_EQ(call("relay_sign", {{"community", relay->origin()}, {"event", smaller}}).kind,
              AnswerKind::Success);
}

}  // namespace
}  // namespace zuvo::app::relay::channels
