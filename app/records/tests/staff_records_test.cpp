/*
 * Pins down how staff enums, the reports query and the staff error envelope are read from JSON,
 * down to the wording of each refusal. Enums are read along two paths: the request readers ending
 * in `_from_value`, and `json::read_value` for the types used in answers, which is stricter about
 * the value under a single key. Record tests compare object and array forms with the same expected
 * struct. Envelope refusals come from raw text and so end in a position, while refusals from
 * parsed values are compared whole.
 */
#include <gtest/gtest.h>

#include "app/records/staff_enums.hpp"
#include "app/records/staff_error_answer.hpp"
#include "app/records/tests/record_roads.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

// `value()` throws when the literal is not valid JSON, so a mistyped input fails the test instead
// of passing for a refusal by the reader under test.
nlohmann::json value_of(std::string_view text) {
    return json::parse(text).value();
}

TEST(StaffEnumRecords, NamesReadAsStringsOrSingleKeyMaps) {
    // The three spellings of a name without data: the bare string, and a one-key map holding
    // either null or an empty map. All must give the same enumerator.
    for (const std::string_view text : {R"("ban")", R"({"ban":null})", R"({"ban":{}})"}) {
        EXPECT_EQ(read_both<RestrictionKind>(text), RestrictionKind::Ban) << text;
        EXPECT_EQ(restriction_kind_from_value(value_of(text)), RestrictionKind::Ban) << text;
    }
    EXPECT_EQ(report_action_from_value(value_of(R"("escalate")")), ReportAction::Escalate);
    EXPECT_EQ(feedback_status_from_value(value_of(R"({"archived":{}})")), FeedbackStatus::Archived);
    EXPECT_EQ(staff_role_from_value(value_of(R"("moderator")")), Role::Moderator);
    EXPECT_EQ(direct_action_kind_from_value(value_of(R"("delete")")), DirectActionKind::Delete);
    EXPECT_EQ(report_status_from_value(value_of(R"("escalated")")), ReportStatus::Escalated);
    EXPECT_EQ(report_scope_from_value(value_of(R"("all")")), ReportScope::All);
}

TEST(StaffEnumRecords, RefusalsListTheNamesInTheirOrder) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // The cases separate the checks from each other. With `ban` and `timeout` together both names
    // are valid, so only the number of keys can be at fault. `{"ban":1}` and `{"ban":{"a":1}}`
    // have one valid key, so the value is at fault: an empty map counts as no data, a filled one
    // does not. Names are case sensitive, hence `Ban` is unknown.
    for (const Case& each : std::initializer_list<Case>{
             {R"("Ban")", "unknown variant `Ban`, expected `ban` or `timeout`"},
             {R"({"ban":null,"timeout":null})", "invalid value: map, expected map with a single key"},
             {R"({})", "invalid value: map, expected map with a single key"},
             {R"({"ban":1})", "invalid type: integer `1`, expected unit"},
             {R"({"ban":{"a":1}})", "invalid type: map, expected unit"},
             {R"(5)", "invalid type: integer `5`, expected string or map"},
             {R"(true)", "invalid type: boolean `true`, expected string or map"},
             {R"(["ban"])", "invalid type: sequence, expected string or map"},
         }) {
        expect_refused<RestrictionKind>(each.text, each.message);
    }
    // The ending of an unknown-variant message depends on how many names there are: one is given
    // alone, two are joined by "or" as for `ban` and `timeout` above, and three or more follow
    // "one of".
    EXPECT_EQ(report_scope_from_value(value_of(R"("some")")).error(),
              "unknown variant `some`, expected `all`");
    EXPECT_EQ(
        report_action_from_value(value_of(R"("warn")")).error(),
        "unknown variant `warn`, expected one of `delete`, `kick`, `ban`, `timeout`, `dismiss`, `escalate`");
    EXPECT_EQ(feedback_status_from_value(value_of(R"("New")")).error(),
              "unknown variant `New`, expected one of `new`, `reviewed`, `archived`");
    EXPECT_EQ(direct_action_kind_from_value(value_of(R"("kick")")).error(),
              "unknown variant `kick`, expected one of `ban`, `timeout`, `delete`");
}

// Goes through the generic `json::read_value`, so the type argument selects the rules.
// `Answered<ReportAction>` can thus be held against `report_action_from_value` on the same text.
template <class E>
std::expected<E, std::string> answer_enum(std::string_view text) {
    return json::read_value<E>(value_of(text));
}

TEST(StaffEnumRecords, AnswersTakeOnlyNullAsTheSingleKeysValue) {
    EXPECT_EQ(answer_enum<Answered<ReportAction>>(R"({"ban":null})"),
              Answered<ReportAction>{ReportAction::Ban});
    EXPECT_EQ(answer_enum<Answered<FeedbackStatus>>(R"("reviewed")"),
              Answered<FeedbackStatus>{FeedbackStatus::Reviewed});
    EXPECT_EQ(answer_enum<RoleSource>(R"({"owner_fallback":null})"), RoleSource::OwnerFallback);
    EXPECT_EQ(answer_enum<ActionStatus>(R"("cancelled")"), ActionStatus::Cancelled);
    EXPECT_EQ(answer_enum<AuthMode>(R"("nip98")"), AuthMode::Nip98);
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // `{"owner":1}` is wrong twice, in its name and in its value, and the message shows that the
    // name is judged first. `{"ban":{}}` has a known name and fails on the value alone.
    for (const Case& each : std::initializer_list<Case>{
             {R"({"ban":{}})", "invalid type: map, expected unit"},
             {R"({"ban":1})", "invalid type: integer `1`, expected unit"},
             {R"({"owner":1})",
              "unknown variant `owner`, expected one of `delete`, `kick`, `ban`, `timeout`, `dismiss`, "
              "`escalate`"},
             {R"({"ban":null,"kick":null})", "invalid value: map, expected map with a single key"},
             {R"(null)", "invalid type: null, expected string or map"},
         }) {
        EXPECT_EQ(answer_enum<Answered<ReportAction>>(each.text).error(), each.message) << each.text;
    }
    // A request takes {} for null, and matches the name before it looks at the value.
    EXPECT_EQ(report_action_from_value(value_of(R"({"ban":{}})")), ReportAction::Ban);
    EXPECT_EQ(
        report_action_from_value(value_of(R"({"owner":1})")).error(),
        "unknown variant `owner`, expected one of `delete`, `kick`, `ban`, `timeout`, `dismiss`, `escalate`");
    // `owner` is a known name for `CommunityRole`, so the refusal here is about the empty map. For
    // `ReportAction` above, the same key fails as an unknown name.
    EXPECT_EQ(answer_enum<CommunityRole>(R"({"owner":{}})").error(), "invalid type: map, expected unit");
    EXPECT_EQ(answer_enum<ProbeStatus>(R"("fine")").error(), "unknown variant `fine`, expected `ok`");
    EXPECT_EQ(answer_enum<Reopened>(R"("resolved")").error(), "unknown variant `resolved`, expected `open`");
    EXPECT_EQ(answer_enum<AuthMode>(R"("none")").error(),
              "unknown variant `none`, expected `nip98` or `disabled`");
    EXPECT_EQ(
        answer_enum<ActionStatus>(R"("done")").error(),
        "unknown variant `done`, expected one of `pending`, `enforcing`, `succeeded`, `failed`, `cancelled`");
    EXPECT_EQ(answer_enum<Answered<Role>>(R"({"done":null})").error(),
              "unknown variant `done`, expected `operator` or `moderator`");
    // Names must match to the character: a hyphen in place of the underscore makes
    // `owner_fallback` unknown.
    EXPECT_EQ(answer_enum<RoleSource>(R"("owner-fallback")").error(),
              "unknown variant `owner-fallback`, expected one of `config`, `owner_fallback`, `db`");
}

TEST(StaffEnumRecords, WrittenNamesAreTheTablesNames) {
    // Except for `All`, which has no siblings, each enumerator picked here is not the first of its
    // names, so a lookup that fell back to the first entry would show. `Dismiss`, for one, is
    // fifth of six.
    EXPECT_EQ(staff_enum_name(ReportAction::Dismiss), "dismiss");
    EXPECT_EQ(staff_enum_name(ReportStatus::Processing), "processing");
    EXPECT_EQ(staff_enum_name(FeedbackStatus::Archived), "archived");
    EXPECT_EQ(staff_enum_name(Role::Moderator), "moderator");
    EXPECT_EQ(staff_enum_name(RestrictionKind::Timeout), "timeout");
    EXPECT_EQ(staff_enum_name(DirectActionKind::Delete), "delete");
    EXPECT_EQ(staff_enum_name(ReportScope::All), "all");
}

TEST(ReportsQueryRecord, EveryKeyIsOptionalAndOthersAreRefused) {
    EXPECT_EQ(decode_reports_query(value_of("{}")), ReportsQuery{});
    // An explicit null in each key equals leaving the key out.
    EXPECT_EQ(read_both<ReportsQuery>(R"({"communityId":null,"status":null,"limit":null,"scope":null})"),
              ReportsQuery{});
    // 4294967295 is 2^32 - 1, the largest limit that fits; the refusals below use the next number
    // up. The object form lists the keys in reverse to show that their order does not matter.
    const ReportsQuery full{"c", ReportStatus::Processing, 4294967295u, ReportScope::All};
    EXPECT_EQ(read_both<ReportsQuery>(
                  R"({"scope":"all","limit":4294967295,"status":"processing","communityId":"c"})"),
              full);
    // In the array form position replaces the key: communityId, status, limit, scope. The enums
    // inside may still be one-key maps, with either `{}` or null as the value.
    EXPECT_EQ(read_both<ReportsQuery>(R"(["c",{"processing":{}},4294967295,{"all":null}])"), full);
    struct Case {
        std::string_view text;
        std::string_view message;
        // Where reading the text gives another message.
        std::optional<std::string_view> text_message = std::nullopt;
    };
    // Optional keys do not make a short array valid: three elements are refused, since absent
    // places must hold null. With five elements the two ways of reading differ. A parsed array
    // knows its length, while the text reader takes four elements and then meets input where the
    // array should have closed, so that case carries its own text message.
    for (const Case& each : std::initializer_list<Case>{
             {R"({"page":2})",
              "unknown field `page`, expected one of `communityId`, `status`, `limit`, `scope`"},
             {R"({"status":"Open"})",
              "unknown variant `Open`, expected one of `open`, `processing`, `resolved`, `dismissed`, "
              "`escalated`"},
             {R"({"scope":"mine"})", "unknown variant `mine`, expected `all`"},
             {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
             {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
             {R"(["c",null,null])", "invalid length 3, expected struct ReportsQuery with 4 elements"},
             {R"(["c",null,null,null,null])", "invalid length 5, expected 4 elements in sequence",
              "trailing characters"},
             {R"("open")", "invalid type: string \"open\", expected struct ReportsQuery"},
         }) {
        expect_refused<ReportsQuery>(each.text, each.message, each.text_message);
    }
}

// `request_id` is pasted in as raw JSON, so the caller supplies the quotes. That lets one case
// pass the bare number 12.
std::string error_body(std::string_view request_id) {
    return R"({"code":"rate_limited","message":"Slow down","requestId":)" + std::string(request_id) + "}";
}

TEST(StaffErrorEnvelope, ReadsTheErrorWithItsRequestIdInAnyForm) {
    // One id for each accepted length: 32 bare digits, 36 with hyphens, 38 with braces, and 45
    // with the nine characters of `urn:uuid:` in front.
    for (const std::string_view id :
         {R"("0f8fad5bd9cb469fa16570867728950e")", R"("0F8FAD5B-D9CB-469F-A165-70867728950E")",
          R"("{0f8fad5b-d9cb-469f-a165-70867728950e}")",
          R"("urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e")"}) {
        const auto envelope = read_staff_error_envelope(R"({"error":)" + error_body(id) + "}");
        ASSERT_TRUE(envelope.has_value()) << id << ": " << envelope.error();
        EXPECT_EQ(envelope->error.code, "rate_limited");
        // The id is kept exactly as written, with its upper case, braces or prefix, and is not
        // normalised. The quotes are added because `id` is a JSON literal here.
        EXPECT_EQ("\"" + envelope->error.request_id.text + "\"", id);
    }
    // The outer array holds the envelope's single field, and the inner one holds code, message and
    // request id in that order.
    const auto positional =
        read_staff_error_envelope(R"([["c","m","0f8fad5b-d9cb-469f-a165-70867728950e"]])");
    ASSERT_TRUE(positional.has_value()) << positional.error();
    EXPECT_EQ(positional->error.message, "m");
}

TEST(StaffErrorEnvelope, RefusesWhatIsNotExactlyAnErrorRecord) {
    const std::string good_id = R"("0f8fad5b-d9cb-469f-a165-70867728950e")";
    struct Case {
        std::string text;
        std::string message;
    };
    // The second case is a bare error body without its envelope, so its first key is already
    // unknown. The shortened id has lost one digit, which makes 35 characters. The number 12 is
    // refused for its type before any UUID check.
    const std::vector<Case> cases{
        {R"({"error":)" + error_body(good_id) + R"(,"status":400})",
         "unknown field `status`, expected `error`"},
        {R"({"code":"c","message":"m","requestId":)" + good_id + R"(,"hint":"h"})",
         "unknown field `code`, expected `error`"},
        {R"({"error":{"code":"c","message":"m","requestId":)" + good_id + R"(,"hint":"h"}})",
         "unknown field `hint`, expected one of `code`, `message`, `requestId`"},
        {R"({"error":{"code":"c","requestId":)" + good_id + "}}", "missing field `message`"},
        {R"({})", "missing field `error`"},
        {R"({"error":)" + error_body(R"("0f8fad5b-d9cb-469f-a165-70867728950")") + "}",
         "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 35"},
        {R"({"error":)" + error_body("12") + "}",
         "invalid type: integer `12`, expected a formatted UUID string"},
        {R"([])", "invalid length 0, expected struct Envelope with 1 element"},
        {R"({"error":["c","m"]})", "invalid length 2, expected struct ErrorBody with 3 elements"},
    };
    for (const Case& each : cases) {
        const auto envelope = read_staff_error_envelope(each.text);
        ASSERT_FALSE(envelope.has_value()) << each.text;
        // Only the start is compared, up to the word "column", so the exact column may move
        // without breaking the test.
        EXPECT_TRUE(envelope.error().starts_with(each.message + " at line 1 column "))
            << each.text << "\n  got: " << envelope.error();
    }
    // The repeated key is reported even though its null could not be an error body: repetition is
    // noticed before the second value is judged.
    const auto twice = read_staff_error_envelope(R"({"error":)" + error_body(good_id) + R"(,"error":null})");
    ASSERT_FALSE(twice.has_value());
    EXPECT_TRUE(twice.error().starts_with("duplicate field `error`")) << twice.error();
}

}  // namespace
}  // namespace zuvo::app::records
