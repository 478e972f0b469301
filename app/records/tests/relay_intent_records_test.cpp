/*
 * Checks how relay command records are read and how kit lists are validated. The record cases go
 * through read_both and expect_refused, so each text is read from a parsed value and straight from
 * text, and a refusal must carry the expected message on both roads. The kit list cases turn a
 * text into JSON elements and hand them to the checks together with a set of ids already seen.
 * That set is shared state between calls, so a case that should stand alone needs an empty one.
 */
#include <gtest/gtest.h>

#include "app/records/kit_list_checks.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/records/tests/record_roads.hpp"
#include "core/crypto/agent_event.hpp"
#include "core/crypto/event_template_record.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

// The object form finds fields by key, so LogTarget's keys may come in reverse order. The array
// form goes by position, so an optional field left out in the middle needs a null to hold its
// place. A null in the last place of ReminderIntent is its content, a JSON null, and not an absent
// value.
TEST(RelayIntentRecords, ReminderIntentAndLogTargetReadBothForms) {
    EXPECT_EQ(read_both<ReminderIntent>(R"({"d":"r1","createdAt":5,"content":{"note":"x"}})"),
              (ReminderIntent{"r1", 5, std::nullopt, std::nullopt, {{"note", "x"}}}));
    EXPECT_EQ(read_both<ReminderIntent>(R"(["r1",5,6,null,null])"),
              (ReminderIntent{"r1", 5, 6, std::nullopt, nullptr}));
    EXPECT_EQ(read_both<LogTarget>(R"({"nonce":"n","relayUrl":"wss://r","pubkey":"p","id":"i"})"),
              (LogTarget{"i", "p", "wss://r", "n"}));
    EXPECT_EQ(read_both<LogTarget>(R"(["i","p","wss://r","n"])"), (LogTarget{"i", "p", "wss://r", "n"}));
}

// Keys are compared with their case, so `Content` is unknown even beside a valid `content`.
// Content may be null, as the array form above shows, but its key may not be left out.
TEST(RelayIntentRecords, UnknownKeysAreRefusedWhereTheRecordSaysSo) {
    expect_refused<ReminderIntent>(
        R"({"d":"r","createdAt":1,"content":1,"Content":2})",
        "unknown field `Content`, expected one of `d`, `createdAt`, `notBefore`, `expiration`, `content`");
    expect_refused<ReminderIntent>(R"({"d":"r","createdAt":1})", "missing field `content`");
    expect_refused<LogTarget>(R"({"id":"i","pubkey":"p","relayUrl":"r","nonce":"n","relay":"x"})",
                              "unknown field `relay`, expected one of `id`, `pubkey`, `relayUrl`, `nonce`");
    expect_refused<crypto::EventTemplate>(
        R"({"created_at":1,"kind":1,"tags":[],"content":"","id":"x"})",
        "unknown field `id`, expected one of `created_at`, `kind`, `tags`, `content`");
    // An agent's event drops what it does not know instead.
    EXPECT_TRUE(read_both<crypto::AgentEvent>(R"({"id":"i","pubkey":"p","sig":"s","created_at":1,"kind":1,)"
                                              R"("tags":[],"content":"","actionId":"a"})")
                    .has_value());
}

// The text must hold a JSON array, since get throws for another type.
nlohmann::json::array_t elements_of(std::string_view text) {
    return json::parse(text).value().get<nlohmann::json::array_t>();
}

// The cases sit on both sides of the limits: a name of 120 letters passes and 121 fails, a
// template id of 128 passes, a group id of 129 fails. An empty template id is fine, while an empty
// group id or a name made of blanks, U+3000 included, is not.
TEST(KitListChecks, GroupsNeedExactlyTheirThreeWellFormedTexts) {
    const std::string long_name(121, 'n');
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases{
        {"[]", true},
        {R"([{"id":"a-1_Z","name":"Team","defaultTemplateId":""},{"id":"b","name":" \u00e9 ","defaultTemplateId":"t_1"}])",
         true},
        {R"([{"id":"a","name":")" + std::string(120, 'n') + R"(","defaultTemplateId":""}])", true},
        {R"([{"id":"a","name":"\u00e9\u00e9","defaultTemplateId":")" + std::string(128, 't') + R"("}])",
         true},
        {R"([{"id":"a","name":"T","defaultTemplateId":"","extra":1}])", false},
        {R"([{"id":"a","name":"T","defaultTemplateId":""},{"id":"a","name":"U","defaultTemplateId":""}])",
         false},
        {R"([{"id":"a","name":")" + long_name + R"(","defaultTemplateId":""}])", false},
        {R"([{"id":"a","name":"  \u3000","defaultTemplateId":""}])", false},
        {R"([{"id":"a","name":"T","defaultTemplateId":"t.1"}])", false},
        {R"([{"id":"a","name":"T"}])", false},
        {R"([{"id":"","name":"T","defaultTemplateId":""}])", false},
        {R"([{"id":")" + std::string(129, 'a') + R"(","name":"T","defaultTemplateId":""}])", false},
        {R"([{"id":"a","name":"T","defaultTemplateId":null}])", false},
        {R"(["a"])", false},
    };
    for (const Case& each : cases) {
        // A new set for each case, because many cases reuse the id "a" and would otherwise count
        // as duplicates of earlier ones.
        std::set<std::string> seen;
        EXPECT_EQ(kit_groups_are_valid(elements_of(each.text), seen), each.valid) << each.text;
    }
    // An id that an earlier list put in the set is refused just like a repeat within one list.
    std::set<std::string> seen{"taken"};
    EXPECT_FALSE(
        kit_groups_are_valid(elements_of(R"([{"id":"taken","name":"T","defaultTemplateId":""}])"), seen));
}

// The refused texts each break one rule: uppercase digits, no hyphens, an element that is not a
// string, and the same id twice.
TEST(KitListChecks, UuidListsAreLowercaseHyphenatedAndDistinct) {
    const std::string one = R"("0f8fad5b-d9cb-469f-a165-70867728950e")";
    const std::string two = R"("1f8fad5b-d9cb-469f-a165-70867728950e")";
    struct Case {
        std::string text;
        bool valid;
    };
    for (const Case& each : std::vector<Case>{
             {"[]", true},
             {"[" + one + "," + two + "]", true},
             {R"(["0F8FAD5B-D9CB-469F-A165-70867728950E"])", false},
             {R"(["0f8fad5bd9cb469fa16570867728950e"])", false},
             {"[5]", false},
             {"[" + one + "," + one + "]", false},
         }) {
        // Emptied per case for the same reason as above: `one` appears in two of the lists.
        std::set<std::string> seen;
        EXPECT_EQ(all_lowercase_uuids(elements_of(each.text), seen), each.valid) << each.text;
    }
}

}  // namespace
}  // namespace zuvo::app::records
