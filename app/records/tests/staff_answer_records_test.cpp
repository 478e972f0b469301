// The staff API's answer records as they are read from a parsed answer: unknown keys skipped,
// keys matched exactly, values read before missing keys are looked for.
#include <gtest/gtest.h>

#include "app/records/staff_action_records.hpp"
#include "app/records/staff_lists.hpp"
#include "app/records/staff_member_records.hpp"
#include "app/records/staff_report_records.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records::staff_answers_test {
namespace {

// ASSERT cannot be used in a function that returns a value, so a text that fails to parse is
// recorded as a failure and a JSON null is read in its place.
template <class T>
std::expected<T, std::string> answer_record(std::string_view text) {
    const auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return json::read_value<T>(value.value_or(nullptr));
}

// Compares the whole message, which has no position here because the record is read from a parsed
// value.
template <class T>
void expect_answer_refused(std::string_view text, std::string_view message) {
    const auto read = answer_record<T>(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), message) << text;
}

TEST(StaffFeedbackAnswers, SummariesAndItems) {
    const auto summary = answer_record<FeedbackSummary>(
        R"({"id":"f","submitterPubkey":"p","bodySummary":"b","receivedAt":"t","status":"new","extra":[{}]})");
    ASSERT_TRUE(summary.has_value()) << summary.error();
    // The condition is false just when the three optionals are all empty, so one expectation
    // covers them.
    EXPECT_FALSE(summary->community_id || summary->community_host || summary->category);
    // An explicit null reads the same as a key left out.
    EXPECT_EQ(
        answer_record<FeedbackSummary>(
            R"({"id":"f","submitterPubkey":"p","bodySummary":"b","receivedAt":"t","status":"new","category":null})"),
        summary);
    // An empty string is a value of its own and is not folded into the absent case.
    EXPECT_EQ(
        answer_record<FeedbackSummary>(
            R"({"id":"f","submitterPubkey":"p","bodySummary":"b","receivedAt":"t","status":"new","category":""})")
            ->category,
        "");
    // In the array form the status is the eighth element. A variant may be written as its name or,
    // as here, as a map with the name as its single key and null as content.
    EXPECT_EQ(
        answer_record<Feedback>(R"(["f",null,null,"e","p",null,"body",{"archived":null},"t1","t2"])")->status,
        Answered<FeedbackStatus>{FeedbackStatus::Archived});

    // The wrong id is reported first, ahead of the unknown status and the missing fields.
    expect_answer_refused<FeedbackSummary>(R"({"id":5,"status":"nope"})",
                                           "invalid type: integer `5`, expected a string");
    // `ID` is skipped as an unknown key, which leaves `id` missing; the next case does the same
    // with `body` for `bodySummary`.
    expect_answer_refused<FeedbackSummary>(
        R"({"ID":"f","submitterPubkey":"p","bodySummary":"b","receivedAt":"t","status":"new"})",
        "missing field `id`");
    expect_answer_refused<FeedbackSummary>(
        R"({"id":"f","submitterPubkey":"p","body":"b","receivedAt":"t","status":"new"})",
        "missing field `bodySummary`");
    // Too short and too long arrays are refused with different messages: 7 elements name the
    // struct and its 8 fields, while 9 elements read the record in full and then complain about
    // the leftover.
    expect_answer_refused<FeedbackSummary>(
        R"(["f",null,null,"p",null,"b","new"])",
        "invalid length 7, expected struct FeedbackSummary with 8 elements");
    expect_answer_refused<FeedbackSummary>(R"(["f",null,null,"p",null,"b","new","t",null])",
                                           "invalid length 9, expected fewer elements in array");
    // Times are strings in these records, and a number is not converted.
    expect_answer_refused<Feedback>(
        R"({"id":"f","eventId":"e","submitterPubkey":"p","body":"b","status":"new","eventCreatedAt":17,"receivedAt":"t"})",
        "invalid type: integer `17`, expected a string");
    // The bad value is reported although `id` and other required keys are missing too, since
    // missing keys are looked for after the values are read.
    expect_answer_refused<Feedback>(
        R"({"status":"closed"})", "unknown variant `closed`, expected one of `new`, `reviewed`, `archived`");
    // The map form must hold exactly one key, and its content must be null: {"reviewed":1} is
    // refused for the 1.
    expect_answer_refused<Feedback>(R"({"status":{"new":null,"reviewed":null}})",
                                    "invalid value: map, expected map with a single key");
    expect_answer_refused<Feedback>(R"({"status":{"reviewed":1}})",
                                    "invalid type: integer `1`, expected unit");
    // Of several missing fields, the one that the record lists first is named.
    expect_answer_refused<Feedback>(R"({})", "missing field `id`");
    expect_answer_refused<Feedback>(R"(["f"])",
                                    "invalid length 1, expected struct Feedback with 10 elements");
    expect_answer_refused<std::vector<FeedbackSummary>>(
        R"([1])", "invalid type: integer `1`, expected struct FeedbackSummary");
    // An empty object does not pass for an empty list.
    expect_answer_refused<std::vector<FeedbackSummary>>(R"({})", "invalid type: map, expected a sequence");
}

TEST(StaffOperatorAnswers, OperatorsDeletionsAndRestrictions) {
    EXPECT_EQ(answer_record<Operator>(R"({"pubkey":"p","effectiveRole":"moderator","sources":[]})"),
              (Operator{"p", {Role::Moderator}, {}}));
    // The list is kept as sent, with its order and its repeated `db`; name and map forms may be
    // mixed within it.
    EXPECT_EQ(answer_record<Operator>(
                  R"({"pubkey":"p","effectiveRole":"operator","sources":["db",{"config":null},"db"]})")
                  ->sources,
              (std::vector{RoleSource::Db, RoleSource::Config, RoleSource::Db}));
    // A lone name is not wrapped into a list of one.
    expect_answer_refused<Operator>(R"({"pubkey":"p","effectiveRole":"operator","sources":"db"})",
                                    "invalid type: string \"db\", expected a sequence");
    expect_answer_refused<Operator>(R"({"pubkey":"p","effectiveRole":"operator","sources":["config",1]})",
                                    "invalid type: integer `1`, expected string or map");
    // Variant names are matched letter for letter: a hyphen in place of the underscore is refused
    // here, and a capital letter in the next case. The message says "one of" for three variants
    // but "or" for two.
    expect_answer_refused<Operator>(
        R"({"pubkey":"p","effectiveRole":"operator","sources":["owner-fallback"]})",
        "unknown variant `owner-fallback`, expected one of `config`, `owner_fallback`, `db`");
    expect_answer_refused<Operator>(R"({"pubkey":"p","effectiveRole":"Operator","sources":[]})",
                                    "unknown variant `Operator`, expected `operator` or `moderator`");
    // Again the value is judged before the missing `pubkey` is noticed.
    expect_answer_refused<Operator>(R"({"effectiveRole":1})",
                                    "invalid type: integer `1`, expected string or map");
    expect_answer_refused<Operator>(R"({})", "missing field `pubkey`");
    expect_answer_refused<Operator>(R"(["p","operator"])",
                                    "invalid length 2, expected struct Operator with 3 elements");

    // The field has to be a string, but an empty one is accepted.
    EXPECT_EQ(answer_record<Deleted>(R"({"deleted":""})"), Deleted{""});
    expect_answer_refused<Deleted>(R"({"deleted":true})", "invalid type: boolean `true`, expected a string");
    expect_answer_refused<Deleted>(R"({})", "missing field `deleted`");
    expect_answer_refused<Deleted>(R"([])", "invalid length 0, expected struct Deleted with 1 element");

    // The fields appear out of order, and the optional ones are either left out or null; both come
    // out as nullopt.
    EXPECT_EQ(answer_record<Restriction>(
                  R"({"pubkey":"p","actorPubkey":"a","updatedAt":"t","banned":false,"mutedUntil":null})"),
              (Restriction{"p", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "a", "t"}));
    // No value is coerced to a boolean: the text "true" is refused, and null does not stand for
    // false.
    expect_answer_refused<Restriction>(R"({"pubkey":"p","actorPubkey":"a","updatedAt":"t","banned":"true"})",
                                       "invalid type: string \"true\", expected a boolean");
    expect_answer_refused<Restriction>(R"({"pubkey":"p","actorPubkey":"a","updatedAt":"t","banned":null})",
                                       "invalid type: null, expected a boolean");
    // Zero is not read as "not muted"; that is said with null or by leaving the key out.
    expect_answer_refused<Restriction>(
        R"({"pubkey":"p","actorPubkey":"a","updatedAt":"t","banned":false,"mutedUntil":0})",
        "invalid type: integer `0`, expected a string");
    expect_answer_refused<Restriction>(R"({})", "missing field `pubkey`");
    expect_answer_refused<Restriction>(R"(["p",false])",
                                       "invalid length 2, expected struct Restriction with 8 elements");
}

TEST(StaffMemberAnswers, CommunitiesMembersProfilesAndEvents) {
    EXPECT_EQ(answer_record<StaffCommunity>(R"({"id":"c","host":"h","icon":null,"more":[1]})"),
              (StaffCommunity{"c", "h", std::nullopt}));
    expect_answer_refused<StaffCommunity>(R"({"id":"c"})", "missing field `host`");
    // Both values are wrong, yet the message names the 2 of `host`, not the 1 that comes first in
    // the text. A parsed nlohmann object keeps its keys sorted, so `host` is read before `id`.
    // Code that relies on which error is reported must go by sorted keys on this road.
    expect_answer_refused<StaffCommunity>(R"({"id":1,"host":2})",
                                          "invalid type: integer `2`, expected a string");
    // Messages call this struct Community, not StaffCommunity, so the name in the text differs
    // from the C++ type.
    expect_answer_refused<StaffCommunity>(R"(["c"])",
                                          "invalid length 1, expected struct Community with 3 elements");
    expect_answer_refused<StaffCommunity>(R"(["c","h",null,null])",
                                          "invalid length 4, expected fewer elements in array");
    expect_answer_refused<Page<StaffCommunity>>(R"({"items":[true]})",
                                                "invalid type: boolean `true`, expected struct Community");

    // Profile has no required field, so an empty object is a complete one; Member, by contrast,
    // needs its pubkey.
    EXPECT_EQ(answer_record<Profile>(R"({})"), Profile{});
    expect_answer_refused<Member>(R"({})", "missing field `pubkey`");
    expect_answer_refused<Member>(R"({"pubkey":null})", "invalid type: null, expected a string");
    expect_answer_refused<Items<Member>>(R"({"items":["p"]})",
                                         "invalid type: string \"p\", expected struct Member");
    expect_answer_refused<Member>(R"(["p"])", "invalid length 1, expected struct Member with 4 elements");

    const auto detail = answer_record<MemberDetail>(
        R"({"pubkey":"p","banned":true,"isStaff":null,"profile":null,"role":"owner"})");
    ASSERT_TRUE(detail.has_value()) << detail.error();
    // This tests whether the optionals hold a value, not what the value is: a null `isStaff` means
    // unknown here, which differs from false.
    EXPECT_FALSE(detail->is_staff || detail->profile);
    EXPECT_EQ(detail->role, CommunityRole::Owner);
    // An empty object gives a profile that is present but has empty fields, whereas the null above
    // gives no profile.
    EXPECT_EQ(answer_record<MemberDetail>(R"({"pubkey":"p","banned":false,"profile":{}})")->profile,
              Profile{});
    // Arrays may nest: the second element is itself a profile in array form, whose fourth element
    // is `about`. The required `banned` is the fourth element of the outer array.
    EXPECT_EQ(
        answer_record<MemberDetail>(R"(["p",["n",null,null,"a"],null,false,null,true])")->profile->about,
        "a");
    expect_answer_refused<MemberDetail>(R"({"pubkey":"p"})", "missing field `banned`");
    expect_answer_refused<MemberDetail>(R"({"pubkey":"p","banned":null})",
                                        "invalid type: null, expected a boolean");
    expect_answer_refused<MemberDetail>(R"({"pubkey":"p","banned":false,"profile":"x"})",
                                        "invalid type: string \"x\", expected struct Profile");
    expect_answer_refused<MemberDetail>(R"({"pubkey":"p","banned":false,"profile":{"about":5}})",
                                        "invalid type: integer `5`, expected a string");
    // The length error names the inner struct: Profile wants 4 elements, even though its fields
    // may all be empty.
    expect_answer_refused<MemberDetail>(R"({"pubkey":"p","banned":false,"profile":["n"]})",
                                        "invalid length 1, expected struct Profile with 4 elements");
    expect_answer_refused<MemberDetail>(R"({"pubkey":"p","banned":false,"role":"boss"})",
                                        "unknown variant `boss`, expected one of `owner`, `admin`, `member`");
    expect_answer_refused<MemberDetail>(R"(["p",null,null,false,null])",
                                        "invalid length 5, expected struct MemberDetail with 6 elements");

    // The text stops right after the colon of `kind`, so preview can put in any JSON token as it
    // stands, quoted or not. preview("1") ends in "kind":1}.
    constexpr std::string_view preview_start =
        R"({"id":"e","authorPubkey":"a","content":"","createdAt":"t","kind":)";
    const auto preview = [&](std::string_view kind) {
        return std::string(preview_start) + std::string(kind) + "}";
    };
    EXPECT_EQ(answer_record<EventPreview>(preview("1"))->kind, 1u);
    // This is 2^64 - 1, the largest u64. It must come through exactly; as a double it would round
    // up to 2^64.
    EXPECT_EQ(answer_record<EventPreview>(preview("18446744073709551615"))->kind, 18446744073709551615u);
    // Outside u64 the kind of refusal depends on the token: -1 is an integer with an invalid
    // value, while 1.0 and "1" have the wrong type, even though 1.0 is a whole number.
    expect_answer_refused<EventPreview>(preview("-1"), "invalid value: integer `-1`, expected u64");
    expect_answer_refused<EventPreview>(preview("1.0"), "invalid type: floating point `1.0`, expected u64");
    expect_answer_refused<EventPreview>(preview(R"("1")"), "invalid type: string \"1\", expected u64");
    expect_answer_refused<EventPreview>(
        R"({"id":"e","authorPubkey":"a","content":"","createdAt":5,"kind":1})",
        "invalid type: integer `5`, expected a string");
    // `content` is missing as well, but the wrong type of `id` is found first.
    expect_answer_refused<EventPreview>(R"({"id":7,"authorPubkey":"a","createdAt":"t","kind":1})",
                                        "invalid type: integer `7`, expected a string");
    expect_answer_refused<EventPreview>(R"(["e","a",1,"","t",null])",
                                        "invalid length 6, expected struct EventPreview with 7 elements");
}

TEST(StaffActionAnswers, ProbesActionsAndReports) {
    const auto probe =
        answer_record<Probe>(R"({"status":"ok","authMode":"nip98","canAct":true,"canStaff":false})");
    ASSERT_TRUE(probe.has_value()) << probe.error();
    EXPECT_FALSE(probe->role || probe->source);
    // Role and source given as null must equal the record in which they were left out.
    EXPECT_EQ(
        answer_record<Probe>(
            R"({"status":"ok","authMode":"nip98","canAct":true,"canStaff":false,"role":null,"source":null})"),
        probe);
    // Positions follow the struct: status, auth mode, role, source, then the two flags. The role
    // uses the map form and the source the plain name, so both spellings are read in one record.
    EXPECT_EQ(answer_record<Probe>(R"(["ok","disabled",{"moderator":null},"db",false,true])"),
              (Probe{ProbeStatus::Ok, AuthMode::Disabled, Answered<Role>{Role::Moderator}, RoleSource::Db,
                     false, true}));

    // A complete object, closing brace included, so that it can be read alone and also be placed
    // inside the Cancelled text below.
    const std::string action =
        R"({"id":"a","requestId":"r","actorPubkey":"p","actorRole":"operator","action":"ban",)"
        R"("status":"succeeded","createdAt":"c","updatedAt":"u"})";
    const auto record = answer_record<ActionRecord>(action);
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_FALSE(record->reason || record->expires_at || record->error_message);
    const auto cancelled = answer_record<Cancelled>(R"({"status":"open","activeAction":)" + action + "}");
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
    // Nesting must not change the reading: the inner action equals the same text read by itself.
    EXPECT_EQ(cancelled->active_action, *record);
    // The action is required here, so null is refused as a wrong type and a left-out key as a
    // missing field.
    expect_answer_refused<Cancelled>(R"({"status":"open","activeAction":null})",
                                     "invalid type: null, expected struct ActionRecord");
    expect_answer_refused<Cancelled>(R"({"status":"open"})", "missing field `activeAction`");

    // An object may hold a record in array form: `message` has its content second, and the null at
    // its end leaves deleted_at empty.
    const auto report = answer_record<Report>(
        R"({"id":"r","communityId":"c","communityHost":"h","reportEventId":"e","reporterPubkey":"p","targetKind":"k",)"
        R"("target":"t","reportType":"spam","status":"open","createdAt":"c","message":["a","x","c",null]})");
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_FALSE(report->note || report->active_action || report->message->deleted_at);
    EXPECT_EQ(report->message->content, "x");
}

}  // namespace
}  // namespace zuvo::app::records::staff_answers_test
