/*
 * Checks how a request is sorted by its `action` into one of five records, from an object or from
 * an array whose first element is the action. Accepted texts go through `read_both` and are
 * compared with an expected record, then go through `read_archive_request` as a parsed value.
 * Refused texts go through `expect_refused` with the full message, so a change of wording shows up
 * here. A repeated key has a check of its own that starts from text.
 */
#include "app/records/archive_request.hpp"

#include <gtest/gtest.h>

#include "app/records/tests/record_roads.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

// Carries the same values as `event` in the next test, so the object and array forms of an ingest
// can be compared with one record. Wrap it in std::string before joining it with `+`, which does
// not accept a string_view here.
constexpr std::string_view archived_event =
    R"({"id":"i","pubkey":"p","sig":"s","created_at":5,"kind":24200,"tags":[["t","v"]],"content":"c"})";

TEST(ArchiveRequestRecord, EachActionReadsInBothForms) {
    struct Case {
        std::string text;
        ArchiveRequest expected;
    };
    const crypto::AgentEvent event{"i", "p", "s", 5, 24200, {{"t", "v"}}, "c"};
    // `settings` takes no members and ignores extra keys, even a `kind` that would be wrong
    // elsewhere. The configure case uses the largest u32, 4294967295, and the smallest i64; 65535
    // is the largest u16. For `agent`, `before` and the `kind` of a clear, null reads the same as
    // an absent key.
    const std::vector<Case> cases{
        {R"({"action":"settings","anything":[1,{"x":null}],"kind":"no"})", ArchiveSettings{}},
        {R"(["settings"])", ArchiveSettings{}},
        {R"({"action":"configure","observer":true,"metrics":false,"observerDays":4294967295,"revision":-9223372036854775808})",
         ArchiveConfigure{true, false, 4294967295u, std::numeric_limits<std::int64_t>::min()}},
        {R"(["configure",false,true,0,7])", ArchiveConfigure{false, true, 0, 7}},
        {R"({"action":"read","kind":24200})", ArchiveRead{24200, std::nullopt, std::nullopt}},
        {R"({"action":"read","kind":0,"agent":null,"before":null})",
         ArchiveRead{0, std::nullopt, std::nullopt}},
        {R"(["read",65535,"a",-3])", ArchiveRead{65535, "a", -3}},
        {R"({"action":"clear"})", ArchiveClear{}},
        {R"({"action":"clear","kind":null})", ArchiveClear{}},
        {R"(["clear",44200])", ArchiveClear{44200}},
        {R"({"action":"ingest","event":)" + std::string(archived_event) + R"(,"revision":3})",
         ArchiveIngest{event, 3}},
        {R"(["ingest",["i","p","s",5,24200,[["t","v"]],"c"],3])", ArchiveIngest{event, 3}},
    };
    for (const Case& each : cases) {
        const auto read = read_both<ArchiveRequest>(each.text);
        ASSERT_TRUE(read.has_value()) << each.text;
        EXPECT_TRUE(*read == each.expected) << each.text;
        // Success is enough here, as the values were compared on the line before.
        EXPECT_TRUE(read_archive_request(*json::parse(each.text)).has_value()) << each.text;
    }
}

TEST(ArchiveRequestRecord, RefusalsUseTheReadersTexts) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Action names match by exact case, so `Read` is unknown. Lengths count the elements after the
    // action: `["configure",true]` has length 1 of 4. The array form of a clear must give its
    // `kind`, although the object form may leave it out. 65536 and 70000 are over the u16 limit,
    // and -1 is under it; these are invalid values, while 1.5 is an invalid type. An event's own
    // fault is passed on without saying where it was.
    const std::vector<Case> cases{
        {R"({"kind":1})", "missing field `action`"},
        {R"({"action":"Read","kind":1})",
         "unknown variant `Read`, expected one of `settings`, `configure`, `read`, `clear`, `ingest`"},
        {R"({"action":5})", "invalid type: integer `5`, expected variant identifier"},
        {R"("read")", "invalid type: string \"read\", expected internally tagged enum Request"},
        {R"({"action":"read","kind":1,"limit":5})",
         "unknown field `limit`, expected one of `kind`, `agent`, `before`"},
        {R"({"action":"read","agent":"a"})", "missing field `kind`"},
        {R"({"action":"clear","agent":"a"})", "unknown field `agent`, expected `kind`"},
        {R"({"action":"ingest","event":)" + std::string(archived_event) + R"(,"revision":1,"x":1})",
         "unknown field `x`, expected `event` or `revision`"},
        {R"({"action":"configure","observer":true,"metrics":true,"observerDays":1,"revision":1,"extra":1})",
         "unknown field `extra`, expected one of `observer`, `metrics`, `observerDays`, `revision`"},
        {R"({"action":"configure","observer":true,"metrics":true,"observerDays":1})",
         "missing field `revision`"},
        {R"({"action":"read","kind":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"action":"clear","kind":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"action":"configure","observer":true,"metrics":true,"observerDays":-1,"revision":1})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"action":"configure","observer":true,"metrics":true,"observerDays":1,"revision":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"action":"configure","observer":1,"metrics":true,"observerDays":1,"revision":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"action":"ingest","event":{"id":"i"},"revision":1})", "missing field `pubkey`"},
        {R"({"action":"ingest","event":["i","p","s",5,70000,[],""],"revision":1})",
         "invalid value: integer `70000`, expected u16"},
        {R"(["configure",true])",
         "invalid length 1, expected struct variant Request::Configure with 4 elements"},
        {R"(["read"])", "invalid length 0, expected struct variant Request::Read with 3 elements"},
        {R"(["read",1,null])", "invalid length 2, expected struct variant Request::Read with 3 elements"},
        {R"(["clear"])", "invalid length 0, expected struct variant Request::Clear with 1 element"},
        {R"(["ingest",["i","p","s",5,1,[],""]])",
         "invalid length 1, expected struct variant Request::Ingest with 2 elements"},
    };
    for (const Case& each : cases) {
        expect_refused<ArchiveRequest>(each.text, each.message);
    }
    // A key given twice is refused while the text is taken in, before any action is read.
    const auto twice = json::read_text<ArchiveRequest>(R"({"action":"clear","kind":1,"kind":2})");
    ASSERT_FALSE(twice.has_value());
    // The position that follows is left open by comparing the start alone.
    EXPECT_TRUE(twice.error().starts_with("duplicate field `kind` at line 1 column ")) << twice.error();
}

}  // namespace
}  // namespace zuvo::app::records
