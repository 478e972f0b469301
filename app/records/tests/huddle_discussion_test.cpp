/*
 * Pins how a huddle's discussion, its message rows and their attachments are read and written
 * back. Reading accepts objects and arrays and is lenient about certain missing fields, while
 * writing is strict: all keys appear in a fixed order, with null or an empty list for what is
 * absent. Accepted texts go through read_both and are then inspected or written again; refused
 * ones go through expect_refused with the exact message. The row tests build on one shared minimal
 * row.
 */
#include <gtest/gtest.h>

#include "app/records/discussion_rows.hpp"
#include "app/records/huddle_discussion.hpp"
#include "app/records/tests/record_roads.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

// Holds only the fields a row cannot do without, and lacks its closing brace on purpose so that
// row_with can add more keys. It is not valid JSON on its own.
constexpr std::string_view minimal_row =
    R"({"id":"m1","authorId":"a1","channelId":"c1","attachments":[],"author":"Ana","text":"hi",)"
    R"("time":1700000000,"delivery":"sent")";

// The extra text must begin with a comma, or be empty for the bare row, since it lands right after
// the last member.
std::string row_with(std::string_view extra) {
    return std::string(minimal_row) + std::string(extra) + "}";
}

// `composer` and `error` are the two keys left out of the input; they are read as unset and
// written as null.
TEST(HuddleDiscussion, MinimalObjectIsWrittenWithAllTenKeys) {
    const auto discussion = read_both<Discussion>(
        R"({"version":1,"historyLimited":false,"status":"ready","writable":true,"sending":false,"sent":0,)"
        R"("hasMore":false,"rows":[]})");
    ASSERT_TRUE(discussion);
    EXPECT_FALSE(discussion->composer || discussion->error);
    EXPECT_EQ(json::write(*discussion),
              R"({"composer":null,"version":1,"historyLimited":false,"status":"ready","error":null,)"
              R"("writable":true,"sending":false,"sent":0,"hasMore":false,"rows":[]})");
}

// Most of these objects lack required fields as well, yet the bad value or key is what gets
// reported, because missing fields are sought only at the end.
TEST(HuddleDiscussion, Refusals) {
    expect_refused<Discussion>(R"({"version":-1})", "invalid value: integer `-1`, expected u64");
    expect_refused<Discussion>(R"({"sent":1.5})", "invalid type: floating point `1.5`, expected u64");
    // The number is the index of the first required place left unfilled, not the size of the
    // array. `composer` at index 0 may be absent, so the empty array fails at index 1, `version`.
    expect_refused<Discussion>("[]", "invalid length 1, expected struct Discussion with 10 elements");
    // Seven elements fill indexes 0 to 6, so `sent` at index 7 is the first one missing.
    expect_refused<Discussion>(R"([null,1,false,"ready",null,true,false])",
                               "invalid length 7, expected struct Discussion with 10 elements");
    // The first ten elements are a valid discussion, so only the eleventh is at fault. A surplus
    // element has a second expected wording, which is passed along.
    expect_refused<Discussion>(R"([null,1,false,"ready",null,true,false,0,false,[],0])",
                               "invalid length 11, expected fewer elements in array", "trailing characters");
    expect_refused<Discussion>(
        R"({"unread":3})",
        "unknown field `unread`, expected one of `composer`, `version`, `historyLimited`, "
        "`status`, `error`, `writable`, `sending`, `sent`, `hasMore`, `rows`");
    expect_refused<Discussion>(R"({"rows":["x"]})",
                               R"(invalid type: string "x", expected struct DiscussionRow)");
    expect_refused<Discussion>(R"({"rows":{}})", "invalid type: map, expected a sequence");
}

TEST(DiscussionRows, MinimalRowTakesItsDefaultsAndIsWrittenWithAllKeys) {
    // A null picture reads the same as a missing one.
    const auto row = read_both<DiscussionRow>(row_with(R"(,"picture":null)"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->picture || row->picture_url);
    EXPECT_TRUE(row->mentions.empty() && row->mention_names.empty() && row->attachment_seams.empty() &&
                row->mention_references.empty());
    EXPECT_FALSE(row->edited);
    // Lists and the name map fall back to empty and are written as [] and {}, while the unset
    // pictures are written as null.
    EXPECT_EQ(json::write(*row),
              R"({"id":"m1","authorId":"a1","channelId":"c1","attachments":[],"author":"Ana","picture":null,)"
              R"("pictureUrl":null,"text":"hi","mentions":[],"mentionNames":{},"edited":false,)"
              R"("attachmentSeams":[],"mentionReferences":[],"time":1700000000,"delivery":"sent"})");

    // The names are given as b, a and written as a, b: the map comes out sorted by key, so equal
    // rows give equal text.
    const auto named = read_both<DiscussionRow>(row_with(R"(,"mentionNames":{"b":"Bo","a":"Al"})"));
    ASSERT_TRUE(named);
    EXPECT_NE(json::write(*named).find(R"("mentionNames":{"a":"Al","b":"Bo"})"), std::string::npos);
}

TEST(DiscussionRows, ArrayFormNeedsEveryRequiredElement) {
    // All fifteen places in order. The two nulls are picture and pictureUrl, and 9 and "seen" are
    // time and delivery.
    const auto row = read_both<DiscussionRow>(
        R"(["m1","a1","c1",[],"Ana",null,null,"hi",["k"],{"k":"Kim"},true,[2,5],["r"],9,"seen"])");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->picture);
    EXPECT_EQ(row->attachment_seams, (std::vector<json::UnsignedSize>{2, 5}));
    EXPECT_TRUE(row->edited);

    // The reported length is the index of the first place that has no default, so it can exceed
    // the number of elements given. Six elements end at `picture`; `pictureUrl` at index 6 has a
    // default, so `text` at index 7 is reported. Ten elements end at `mentionNames`; the next
    // three have defaults, so `time` at index 13 is reported. `picture` itself has no default
    // here, hence 5 for five elements.
    const std::pair<std::string_view, std::string_view> short_rows[] = {
        {R"([])", "invalid length 0, expected struct DiscussionRow with 15 elements"},
        {R"(["m1","a1","c1",[],"Ana"])", "invalid length 5, expected struct DiscussionRow with 15 elements"},
        {R"(["m1","a1","c1",[],"Ana",null])",
         "invalid length 7, expected struct DiscussionRow with 15 elements"},
        {R"(["m1","a1","c1",[],"Ana",null,null,"hi",[],{}])",
         "invalid length 13, expected struct DiscussionRow with 15 elements"},
        {R"(["m1","a1","c1",[],"Ana",null,null,"hi",[],{},false,[],[],9])",
         "invalid length 14, expected struct DiscussionRow with 15 elements"},
    };
    for (const auto& [text, message] : short_rows) {
        expect_refused<DiscussionRow>(text, message);
    }
    // Fifteen valid elements and one more, which is refused as a surplus and not as a wrong value.
    expect_refused<DiscussionRow>(R"(["m1","a1","c1",[],"Ana",null,null,"hi",[],{},false,[],[],9,"seen",0])",
                                  "invalid length 16, expected fewer elements in array",
                                  "trailing characters");
}

TEST(DiscussionRows, Refusals) {
    // The first member is a std::string because row_with returns a temporary; a string_view would
    // dangle once the table is built. The cases made with row_with are complete rows, so only the
    // added key can be wrong. A field with a default may be missing but may not be null.
    const std::pair<std::string, std::string_view> cases[] = {
        {row_with(R"(,"mentions":null)"), "invalid type: null, expected a sequence"},
        {row_with(R"(,"edited":null)"), "invalid type: null, expected a boolean"},
        {row_with(R"(,"mentionNames":null)"), "invalid type: null, expected a map"},
        {row_with(R"(,"mentionNames":{"a":1})"), "invalid type: integer `1`, expected a string"},
        {row_with(R"(,"attachmentSeams":[3,-1])"), "invalid value: integer `-1`, expected usize"},
        // Keys are looked at before missing fields are sought.
        {R"({"authorId":"a","reactions":[]})",
         "unknown field `reactions`, expected one of `id`, `authorId`, `channelId`, `attachments`, `author`, "
         "`picture`, `pictureUrl`, `text`, `mentions`, `mentionNames`, `edited`, `attachmentSeams`, "
         "`mentionReferences`, `time`, `delivery`"},
        {R"({"authorId":"a","channelId":"c","attachments":[],"author":"A","text":"t","time":1})",
         "missing field `id`"},
        {R"({"time":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"time":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"attachments":[7]})", "invalid type: integer `7`, expected struct DiscussionAttachment"},
    };
    for (const auto& [text, message] : cases) {
        expect_refused<DiscussionRow>(text, message);
    }
}

TEST(DiscussionAttachments, OptionalFieldsAndDimensions) {
    // Only url and kind are required; the other eleven fields are written as null.
    const auto bare = read_both<DiscussionAttachment>(R"({"url":"https://m/1","kind":"file"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(json::write(*bare),
              R"({"url":"https://m/1","kind":"file","mime":null,"size":null,"name":null,"duration":null,)"
              R"("voiceNote":null,"waveform":null,"dimensions":null,"blurhash":null,"previewUrl":null,)"
              R"("source":null,"previewSource":null})");

    // Dimensions may come as [width, height] or as an object with its keys in either order. Both
    // must give the same record, and it is written as an object with width first.
    const auto from_array =
        read_both<DiscussionAttachment>(R"({"url":"u","kind":"image","dimensions":[640,480]})");
    const auto from_object = read_both<DiscussionAttachment>(
        R"({"url":"u","kind":"image","dimensions":{"height":480,"width":640}})");
    ASSERT_TRUE(from_array && from_object);
    EXPECT_EQ(*from_array, *from_object);
    EXPECT_NE(json::write(*from_array).find(R"("dimensions":{"width":640,"height":480})"), std::string::npos);

    // A whole number is accepted for the duration and written back as 90.0, since the field is a
    // double. An empty waveform is kept as an empty list, distinct from an unset one.
    const auto timed =
        read_both<DiscussionAttachment>(R"({"url":"u","kind":"audio","duration":90,"waveform":[]})");
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->duration, 90.0);
    EXPECT_EQ(timed->waveform, std::vector<std::uint8_t>{});
    EXPECT_NE(json::write(*timed).find(R"("duration":90.0)"), std::string::npos);

    // The waveform and the dimensions both hold [1,2] in neighbouring places, so the type of the
    // place decides how the list is read.
    const auto listed = read_both<DiscussionAttachment>(
        R"(["u","video","video/mp4",10,"clip.mp4",1.5,false,[1,2],[1,2],"LKO2",null,"s",null])");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->dimensions, (AttachmentDimensions{1, 2}));
}

TEST(DiscussionAttachments, Refusals) {
    // Numbers are refused one past what their type holds: 4294967296 is 2^32 for a u32, and 256
    // for a u8. When several fields are missing, the first in field order is named, so {}
    // complains about `url`. In an array even the optional fields need a place: twelve elements
    // lack only `previewSource`, which an object could simply leave out.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"url":"u","kind":"image","dimensions":{"width":640}})", "missing field `height`"},
        {R"({"url":"u","kind":"image","dimensions":{"depth":1,"height":480,"width":640}})",
         "unknown field `depth`, expected `width` or `height`"},
        {R"({"url":"u","kind":"image","dimensions":{"width":4294967296,"height":1}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"url":"u","kind":"image","dimensions":"640x480"})",
         R"(invalid type: string "640x480", expected struct AttachmentDimensions)"},
        {R"({"url":"u","kind":"image","dimensions":[640]})",
         "invalid length 1, expected struct AttachmentDimensions with 2 elements"},
        {R"({"duration":"90","kind":"audio","url":"u"})", R"(invalid type: string "90", expected f64)"},
        {R"({"kind":"audio","url":"u","waveform":[10,256]})", "invalid value: integer `256`, expected u8"},
        {R"({"kind":"audio","url":"u","waveform":7})", "invalid type: integer `7`, expected a sequence"},
        {R"({"kind":"audio","url":"u","voiceNote":"yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {R"({"kind":"file"})", "missing field `url`"},
        {R"({})", "missing field `url`"},
        {R"({"url":"u"})", "missing field `kind`"},
        {R"(["u","file",null,null,null,null,null,null,null,null,null,null])",
         "invalid length 12, expected struct DiscussionAttachment with 13 elements"},
        {R"({"kind":"file","thumb":"t","url":"u"})",
         "unknown field `thumb`, expected one of `url`, `kind`, `mime`, `size`, `name`, `duration`, "
         "`voiceNote`, "
         "`waveform`, `dimensions`, `blurhash`, `previewUrl`, `source`, `previewSource`"},
    };
    for (const auto& [text, message] : cases) {
        expect_refused<DiscussionAttachment>(text, message);
    }
    // Thirteen places are filled and acceptable; the fourteenth element has no field to go to.
    expect_refused<DiscussionAttachment>(
        R"(["u","file",null,null,null,null,null,null,null,null,null,null,null,1])",
        "invalid length 14, expected fewer elements in array", "trailing characters");
    // The nested record applies the same rule to surplus elements when it is read on its own.
    expect_refused<AttachmentDimensions>("[1,2,3]", "invalid length 3, expected fewer elements in array",
                                         "trailing characters");
}

}  // namespace
}  // namespace zuvo::app::records
