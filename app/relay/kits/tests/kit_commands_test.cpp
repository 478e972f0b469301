// The kit commands through the dispatcher with a signed-in identity: records sealed here open in
// nostr-tools to their compact, byte-ordered JSON, and kits sealed by nostr-tools decode here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/identity/identity_operations.hpp"
#include "app/relay/kits/kit_records.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "testing/app/relay_door_fixture.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::relay::kits {
namespace {

using nlohmann::json;
using platform::shell::AnswerKind;
using zuvo::testing::RecordedAnswer;

// Adds builders for records, tags and sealed events to the relay fixture. Events travel one of two
// ways: through the prepare and sign commands here, or through the Node judge and then the decode
// command.
class KitCommandsTest : public zuvo::testing::RelayDoorTest {
protected:
    // Repeats one byte 32 times, so 9 becomes "09" written 32 times, a key of 64 hex digits.
    static std::string hex_of_byte(std::uint8_t byte) {
        const std::vector<std::uint8_t> key(32, byte);
        return text::hex_encode(key);
    }

    // The origin ends in "/", which the sign test relies on when it cuts off the last character.
    std::string community() const { return relay->origin(); }

    // The name ends in the two UTF-8 bytes of "é", so the tests also show how text beyond ASCII
    // passes through sealing.
    json team_record(std::string id = "ops") const {
        return {
            {"version", 1},
            {"deleted", false},
            {"community", community()},
            {"value",
             {{"type", "team"}, {"id", std::move(id)}, {"name", "Ops \xc3\xa9"}, {"agents", {own_key()}}}}};
    }

    // The owner stands both in the value and in its manifest because the rules demand that they
    // agree. Twenty bytes fit in one chunk, hence `chunks` 1.
    json team_text_record(const std::string& owner) const {
        return {{"version", 1},
                {"deleted", false},
                {"community", community()},
                {"value",
                 {{"type", "team-text"},
                  {"id", "ops"},
                  {"owner", owner},
                  {"manifest",
                   {{"owner", owner},
                    {"bytes", 20},
                    {"digest", std::string(64, 'd')},
                    {"chunks", 1},
                    {"revision", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                    {"version", 1}}}}}};
    }

    // `value()` throws when the record is refused, so a builder that breaks a rule stops the test
    // here instead of yielding wrong tags.
    std::vector<crypto::Tag> kit_tags(const json& record) const {
        return {{"d", prepare_channel_kit(record, community()).value()},
                {"t", std::string(kit_recipe_name(record))}};
    }

    // One line for the judge: nostr-tools seals the record to the key of 32 bytes `key_byte` and
    // signs the kit event.
    static std::string seal_line(std::uint8_t key_byte, const json& record, std::vector<crypto::Tag> tags) {
        // The record goes in as text that is already serialized, so the sealed plaintext is
        // exactly what the project's own `dump` writes. The body is dumped without indentation,
        // which keeps the command on one line.
        const json body = {{"kind", 30078},
                           {"created_at", 1'700'000'000},
                           {"tags", tags},
                           {"plaintext", zuvo::json::dump(record)}};
        return "seal " + hex_of_byte(key_byte) + " " + body.dump();
    }

    // The person's kit events sealed in one Node process.
    std::vector<json> sealed_in_node(const std::vector<std::string>& lines) const {
        std::vector<json> events;
        for (const std::string& answer : zuvo::testing::run_node_judge("private_records.mjs", lines)) {
            // A failed expectation does not stop the loop, so the judge's answer is still cut
            // after three characters and parsed; an answer that is not JSON then throws.
            EXPECT_EQ(answer.substr(0, 3), "ok ");
            events.push_back(json::parse(answer.substr(3)));
        }
        return events;
    }

    // Seals with the signed-in identity's own key and the tags that belong to the record, the
    // starting point for kits that should decode.
    std::string own_seal_line(const json& record) const {
        return seal_line(own_key_byte, record, kit_tags(record));
    }

    // An empty `given` stands for the fixture's own community, so tests name a community only when
    // it should differ.
    RecordedAnswer decode(json events, std::string given = "") {
        return call("relay_kit_decode",
                    {{"community", given.empty() ? community() : given}, {"events", std::move(events)}});
    }
};

TEST_F(KitCommandsTest, PreparedRecordsOpenInNodeToTheirCompactByteOrderedJson) {
    const json record = team_record();
    // The same record is prepared twice, so any difference between the two answers comes from the
    // sealing.
    const RecordedAnswer first = call("relay_kit_prepare", {{"community", community()}, {"record", record}});
    const RecordedAnswer second = call("relay_kit_prepare", {{"community", community()}, {"record", record}});
    ASSERT_EQ(first.kind, AnswerKind::Success) << first.value;
    ASSERT_TRUE(first.value.is_string());
    EXPECT_NE(first.value, second.value) << "every seal draws a fresh nonce";

    // The prepared text becomes the event's content unchanged; signing adds the public key and
    // must leave that content as it is.
    const json kit_event = {
        {"kind", 30078}, {"created_at", 1'700'000'001}, {"tags", kit_tags(record)}, {"content", first.value}};
    const RecordedAnswer signed_event =
        call("relay_kit_sign", {{"community", community()}, {"event", kit_event}});
    ASSERT_EQ(signed_event.kind, AnswerKind::Success) << signed_event.value;
    EXPECT_EQ(signed_event.value["pubkey"], own_key());
    EXPECT_EQ(signed_event.value["content"], first.value);
    // Only the content differs from the first event, so both signed events should open to the same
    // plaintext.
    json second_event = kit_event;
    second_event["content"] = second.value;
    const json second_signed =
        call("relay_kit_sign", {{"community", community()}, {"event", second_event}}).value;

    const std::string compact = R"({"community":")" + community() +
                                R"(","deleted":false,"value":{"agents":[")" + own_key() +
                                R"("],"id":"ops","name":"Ops )"
                                "\xc3\xa9"
                                R"(","type":"team"},"version":1})";
    const auto opened = zuvo::testing::run_node_judge(
        "private_records.mjs", {"open " + hex_of_byte(own_key_byte) + " " + signed_event.value.dump(),
                                "open " + hex_of_byte(own_key_byte) + " " + second_signed.dump()});
    EXPECT_EQ(opened, (std::vector<std::string>{"ok " + compact, "ok " + compact}));
}

TEST_F(KitCommandsTest, SignRefusesEventsWhoseTagsOrRecordDoNotAgree) {
    const json record = team_record();
    // One sound sealed content serves the attempts made through `sign`, so they differ only in
    // tags or community.
    const std::string sealed =
        call("relay_kit_prepare", {{"community", community()}, {"record", record}}).value;
    const auto sign = [&](std::vector<crypto::Tag> tags, std::string given = "") {
        const json event = {
            {"kind", 30078}, {"created_at", 1}, {"tags", std::move(tags)}, {"content", sealed}};
        return call("relay_kit_sign", {{"community", given.empty() ? community() : given}, {"event", event}})
            .value;
    };
    auto tags = kit_tags(record);
    // An extra tag, a missing recipe tag and a foreign `d` tag are tried in turn. The last is well
    // formed but belongs to the id "dev", while the sealed record says "ops".
    EXPECT_EQ(sign({tags[0], tags[1], {"p", own_key()}}), "Invalid channel recipe");
    EXPECT_EQ(sign({tags[0]}), "Invalid channel recipe");
    EXPECT_EQ(sign({{"d", kit_tags(team_record("dev"))[0][1]}, tags[1]}), "Invalid channel recipe");
    // Both are origins, but the record names the community without the final "/".
    std::string trimmed = community();
    trimmed.pop_back();
    EXPECT_EQ(call("relay_kit_prepare", {{"community", trimmed}, {"record", record}}).value,
              "Invalid channel recipe");
    EXPECT_EQ(sign(tags, trimmed), "Invalid channel recipe");
    // This community is refused for its form, with the origin message rather than the recipe one.
    EXPECT_EQ(sign(tags, "http://relay.example.com"),
              "Relay access requires an HTTPS origin without credentials or a path");
    // The tags stay right while the content grows to 65,537 characters, one more than 64 KiB.
    json too_big = {
        {"kind", 30078}, {"created_at", 1}, {"tags", tags}, {"content", std::string(65'537, 'A')}};
    EXPECT_EQ(call("relay_kit_sign", {{"community", community()}, {"event", too_big}}).value,
              "Invalid channel recipe");
    // Signing the unchanged event at the end shows that the refusals above came from the changes
    // and not from the shared content.
    EXPECT_TRUE(sign(tags).is_object()) << "the sound event still signs";
}

TEST_F(KitCommandsTest, DecodesKitsSealedInNodeAsAWholeBatchOfAtMostSixteen) {
    std::vector<std::string> lines;
    // Distinct ids, team-0 to team-15, make it visible whether each answer belongs to its event.
    for (int index = 0; index < 16; ++index) {
        lines.push_back(own_seal_line(team_record("team-" + std::to_string(index))));
    }
    // The seventeenth event is sealed and signed with another key. It is made in the same Node run
    // and then taken off the batch for use further down.
    lines.push_back(seal_line(9, team_record(), kit_tags(team_record())));
    std::vector<json> events = sealed_in_node(lines);
    ASSERT_EQ(events.size(), 17u);
    const json stranger = events.back();
    events.pop_back();
    const RecordedAnswer decoded = decode(events);
    ASSERT_EQ(decoded.kind, AnswerKind::Success) << decoded.value;
    ASSERT_EQ(decoded.value.size(), 16u);
    // Answers keep the order of the events, and each pairs the event's id with its opened record.
    EXPECT_EQ(decoded.value[3], (json{{"eventId", events[3]["id"]}, {"record", team_record("team-3")}}));

    // A copy of the first event brings the batch to seventeen, one over the limit, although each
    // event in it decodes.
    events.push_back(events[0]);
    EXPECT_EQ(decode(events).value, "Invalid channel recipe");
    EXPECT_EQ(decode(json::array()).value, json::array());

    // The first event decodes in the batch above, so the refusal comes from the stranger's event
    // and takes the sound one with it.
    EXPECT_EQ(decode({events[0], stranger}).value, "Invalid channel recipe");
    // The borrowed content was sealed with the same key, but the id and signature of `events[1]`
    // cover its own content. Its `d` tag also names team-1 while the record inside is team-2.
    json forged = events[1];
    forged["content"] = events[2]["content"];
    EXPECT_EQ(decode({forged}).value, "Invalid channel recipe");
}

TEST_F(KitCommandsTest, TeamTextsAndPortableTeamsOpenOnlyForTheirOwner) {
    const std::string stranger = zuvo::testing::IdentityFixture::public_key_of(9);
    json foreign_portable = team_record();
    // A team with a portable manifest needs version 2; under version 1 the extra `portable` key
    // would be refused.
    foreign_portable["version"] = 2;
    foreign_portable["value"]["portable"] = team_text_record(stranger)["value"]["manifest"];
    // The two portable teams differ in nothing but the manifest's owner, so that alone explains
    // their different outcomes.
    json own_portable = foreign_portable;
    own_portable["value"]["portable"]["owner"] = own_key();
    // A version 1 team names no owner, so a team listing other agents opens for its viewer.
    json other_agents = team_record();
    other_agents["value"]["agents"] = {stranger};
    // All five are sealed with the viewer's own key, so the sealing is no obstacle and the owner
    // rule is what separates them.
    const std::vector<json> events = sealed_in_node(
        {own_seal_line(team_text_record(own_key())), own_seal_line(team_text_record(stranger)),
         own_seal_line(foreign_portable), own_seal_line(own_portable), own_seal_line(other_agents)});
    // The checks below index up to `events[4]`, so a shorter list has to stop the test here.
    ASSERT_EQ(events.size(), 5u);
    const std::string foreign = "Portable team belongs to another viewer";
    EXPECT_EQ(decode({events[0]}).kind, AnswerKind::Success);
    EXPECT_EQ(decode({events[1]}).value, foreign);
    EXPECT_EQ(decode({events[2]}).value, foreign);
    EXPECT_EQ(decode({events[3]}).kind, AnswerKind::Success);
    EXPECT_EQ(decode({events[4]}).kind, AnswerKind::Success);
    EXPECT_EQ(decode({events[0], events[1]}).value, foreign) << "one foreign event fails the batch";
}

TEST_F(KitCommandsTest, WithNobodySignedInEvenAnEmptyBatchAsksForSignIn) {
    zuvo::testing::IdentityFixture nobody;
    // Replacing the fixture's states before the first call makes the commands find an identity
    // host with nobody signed in.
    m_states = std::make_shared<app::dispatch::ManagedStates>();
    m_states->manage(std::make_shared<app::identity::IdentityHost>(*nobody.host));
    // The same empty batch gives an empty list when someone is signed in, so the identity is asked
    // for even with nothing to open.
    EXPECT_EQ(decode(json::array()).value, "Sign in first");
    EXPECT_EQ(call("relay_kit_prepare", {{"community", community()}, {"record", team_record()}}).value,
              "Sign in first");
}

}  // namespace
}  // namespace zuvo::app::relay::kits
