/*
 * Pins the JSON form of the huddle view and its nested records in both directions. One group of
 * tests compares the exact text written for a record, another reads objects and arrays into
 * records, and a third checks the exact message for each refused text. Reading goes through
 * read_both and refusals through expect_refused, while the last test reaches the view's reader
 * through CommandArguments, which puts the argument and command names in front of the message.
 */
#include <gtest/gtest.h>

#include "app/records/huddle_view.hpp"
#include "app/records/tests/huddle_samples.hpp"
#include "app/records/tests/record_roads.hpp"
#include "core/json/command_arguments.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

// The tail of the unknown-field message. It names the 13 keys in the order the encoder writes
// them, so a new or moved field changes this text as well as the golden ones.
constexpr std::string_view view_keys =
    "one of `id`, `title`, `phase`, `error`, `muted`, `level`, `dark`, `participants`, `audioSettings`, "
    "`discussion`, `discussionOpen`, `video`, `audioCommand`";

// Gives the seven keys that the tests treat as the smallest readable view. The extra text lands
// just before the closing brace, so it has to be empty or begin with a comma, as in
// `,"error":null`.
std::string minimal_view(std::string_view extra = "") {
    return R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"Standup","phase":"connected",)"
           R"("muted":false,"level":0.5,"dark":true,"participants":[])" +
           std::string(extra) + "}";
}

TEST(HuddleView, MinimalObjectReadsWithDefaultsAndIsWrittenWithAllKeys) {
    // The six keys left out fall back to defaults: discussionOpen becomes false and the other five
    // hold no value. The writer then spells out all 13 keys, so reading and writing again does not
    // give back the short text.
    const auto view = read_both<View>(minimal_view());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->error || view->audio_settings || view->discussion || view->video ||
                 view->audio_command);
    EXPECT_FALSE(view->discussion_open);
    EXPECT_EQ(encode_huddle_view(*view),
              R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"Standup","phase":"connected",)"
              R"("error":null,"muted":false,"level":0.5,"dark":true,"participants":[],"audioSettings":null,)"
              R"("discussion":null,"discussionOpen":false,"video":null,"audioCommand":null})");
    // A null error and a missing one are the same view.
    EXPECT_EQ(read_both<View>(minimal_view(R"(,"error":null)")), view);
}

// Keys follow declaration order, not the alphabet, so moving a struct field or its entry in the
// writer shows up here. Bo's level is set from the integer 1 yet written as 1.0, because a float
// keeps a fraction part, while whole counters such as version stay 3.
TEST(HuddleView, EveryRecordIsWrittenInDeclarationOrder) {
    EXPECT_EQ(
        encode_huddle_view(testing::sample_view()),
        R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"Standup","phase":"connected","error":null,)"
        R"("muted":false,"level":0.25,"dark":false,"participants":[{"key":"k1","name":"Ana","picture":null,)"
        R"("own":true,"level":0.5},{"key":"k2","name":"Bo","picture":"https://p.example/b.png","own":false,)"
        R"("level":1.0}],"audioSettings":{"inputs":[{"id":"mic","label":"Microphone"}],"outputs":[{"id":"spk",)"
        R"("label":"Speakers"}],"input":"mic","output":"spk","outputSupported":true,"loading":false,)"
        R"("busy":false,"error":null},"discussion":{"composer":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
        R"("version":3,"historyLimited":false,"status":"ready","error":null,"writable":true,"sending":false,)"
        R"("sent":0,"hasMore":false,"rows":[{"id":"m1","authorId":"a1","channelId":"c1","attachments":[{)"
        R"("url":"https://media.example/a.ogg","kind":"audio","mime":"audio/ogg","size":4096,)"
        R"("name":"memo.ogg","duration":12.5,"voiceNote":true,"waveform":[0,50,100],)"
        R"("dimensions":{"width":640,"height":480},"blurhash":null,"previewUrl":null,)"
        R"("source":"zuvo-media://localhost/a","previewSource":null}],"author":"Ana","picture":null,)"
        R"("pictureUrl":null,"text":"hello","mentions":[],"mentionNames":{"b":"Bo"},"edited":false,)"
        R"("attachmentSeams":[],"mentionReferences":[],"time":1700000000,"delivery":"seen"}]},)"
        R"("discussionOpen":true,"video":{"url":"wss://video.example/room","token":"tok-1.a_b",)"
        R"("generation":2},"audioCommand":{"seq":7,"kind":"refresh"}})");
}

// These two optionals drop their key when empty, unlike error or picture, which are written as
// null.
TEST(HuddleView, AbsentGenerationAndCommandIdLeaveTheirKeysOut) {
    EXPECT_EQ(json::write(VideoAccess{"wss://v.example", "t", std::nullopt}),
              R"({"url":"wss://v.example","token":"t"})");
    EXPECT_EQ(json::write(AudioCommand{3, "input", std::nullopt}), R"({"seq":3,"kind":"input"})");
    EXPECT_EQ(json::write(AudioCommand{3, "input", "mic"}), R"({"seq":3,"kind":"input","id":"mic"})");
    // The keys come in the opposite order to the written form; an object is read by key name, not
    // by position.
    const auto command = read_both<AudioCommand>(R"({"kind":"input","seq":3})");
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (AudioCommand{3, "input", std::nullopt}));
}

// Each case holds the text given, the float it must become and the text written back. The long
// decimal carries the digits of the double nearest 0.1; it still reads as 0.1f and is written as
// 0.1. A float widened to double before printing would show a tail instead, such as
// 0.30000001192092896 for 0.3f.
TEST(HuddleView, LevelsTakeTheNearestSinglePrecisionValue) {
    const std::tuple<std::string_view, float, std::string_view> cases[] = {
        {"1", 1.0f, "1.0"},
        {"0.3", 0.3f, "0.3"},
        {"0", 0.0f, "0.0"},
        {"0.1000000000000000055511151231257827", 0.1f, "0.1"},
    };
    for (const auto& [given, level, written] : cases) {
        const auto person =
            read_both<Person>(R"({"key":"k","name":"N","own":false,"level":)" + std::string(given) + "}");
        ASSERT_TRUE(person) << given;
        EXPECT_EQ(person->level, level) << given;
        EXPECT_EQ(json::write(*person), R"({"key":"k","name":"N","picture":null,"own":false,"level":)" +
                                            std::string(written) + "}");
    }
    // The first "0.5" in the minimal text is the level, and both calls build the same string, so
    // the position found in one fits the other. 1e40 lies above the largest float, about 3.4e38,
    // and is read as infinity instead of being refused.
    const auto loud = read_both<View>(minimal_view().replace(minimal_view().find("0.5"), 3, "1e40"));
    ASSERT_TRUE(loud);
    EXPECT_TRUE(std::isinf(loud->level));
}

TEST(HuddleView, ArrayForms) {
    // Elements stand for fields in declaration order. This array stops after participants, the
    // eighth, so the last five fields take their defaults. The inner person has four elements, and
    // its missing level reads as 0.
    const auto view = read_both<View>(
        R"(["6ba7b810-9dad-11d1-80b4-00c04fd430c8","T","incoming",null,true,0,false,[["k","Name",null,true]]])");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->phase, "incoming");
    ASSERT_EQ(view->participants.size(), 1u);
    EXPECT_EQ(view->participants[0], (Person{"k", "Name", std::nullopt, true, 0}));

    const auto video = read_both<VideoAccess>(R"(["wss://v.example","t"])");
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->generation);
    // Object and array forms can be mixed: the settings are an object, while the one output device
    // is an array of id and label.
    const auto settings =
        read_both<AudioSettings>(R"({"inputs":[],"outputs":[["o","Out"]],"input":"",)"
                                 R"("output":"o","outputSupported":false,"loading":true,"busy":false})");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->error);
    EXPECT_EQ(settings->outputs, (std::vector<AudioDevice>{{"o", "Out"}}));
}

TEST(HuddleView, Refusals) {
    expect_refused<View>(minimal_view(R"(,"extra":1)"),
                         "unknown field `extra`, expected " + std::string(view_keys));
    // The default covers a missing key only; an explicit null is still refused for a plain
    // boolean.
    expect_refused<View>(minimal_view(R"(,"discussionOpen":null)"), "invalid type: null, expected a boolean");
    // A value of the wrong type is reported as soon as it is met, before the check for missing
    // keys, so the absent title and phase go unmentioned.
    expect_refused<View>(R"({"dark":true,"id":"x","level":true})",
                         "invalid type: boolean `true`, expected f32");
    expect_refused<View>(R"({"id":"x","participants":null})", "invalid type: null, expected a sequence");
    // Several required keys are missing here; the message names the first in declaration order,
    // which is phase.
    expect_refused<View>(R"({"id":"x","muted":false,"title":"T"})", "missing field `phase`");
    expect_refused<View>(R"("x")", R"(invalid type: string "x", expected struct View)");
    expect_refused<View>("null", "invalid type: null, expected struct View");
    // The array has three elements, but the message says 4. The fourth field, error, may be
    // absent, so the reader passes over it and stops at muted, index 4, the first field it cannot
    // do without.
    expect_refused<View>(R"(["x","T","connected"])",
                         "invalid length 4, expected struct View with 13 elements");
    // The fourteenth element is one past audioCommand, the last field.
    expect_refused<View>(R"(["x","T","connected",null,false,0,false,[],null,null,false,null,null,1])",
                         "invalid length 14, expected fewer elements in array", "trailing characters");

    expect_refused<Person>(
        R"({"key":"k","name":"N","own":true,"pictureUrl":"p"})",
        "unknown field `pictureUrl`, expected one of `key`, `name`, `picture`, `own`, `level`");
    // Picture holds the third place and cannot be skipped in an array, so `true` is read as the
    // picture and not as own. An absent picture needs an explicit null there.
    expect_refused<Person>(R"(["k","Name",true])", "invalid type: boolean `true`, expected a string");
    expect_refused<Person>(R"(["k","Name",null])",
                           "invalid length 3, expected struct Person with 5 elements");
    // A negative integer has the right type but lies out of range, hence "invalid value"; 2.0 is
    // whole but written as floating point, hence "invalid type".
    expect_refused<AudioCommand>(R"({"seq":-1,"kind":"input"})", "invalid value: integer `-1`, expected u64");
    expect_refused<AudioCommand>(R"({"kind":"input","seq":2.0})",
                                 "invalid type: floating point `2.0`, expected u64");
    expect_refused<VideoAccess>(R"({"generation":2.0,"token":"t","url":"wss://v"})",
                                "invalid type: floating point `2.0`, expected u64");
    // The eighth element, error, is required in an array even though the object form may leave it
    // out, as ArrayForms shows. The view's own error differs: it may be missing in both forms.
    expect_refused<AudioSettings>(R"([[],[],"","",false,false,false])",
                                  "invalid length 7, expected struct AudioSettings with 8 elements");
    expect_refused<AudioDevice>(R"({"id":"i","label":"l","x":0})",
                                "unknown field `x`, expected `id` or `label`");
    expect_refused<AudioDevice>(R"(["i"])", "invalid length 1, expected struct AudioDevice with 2 elements");
    // A fault deep inside ends the reading of the whole view.
    expect_refused<View>(minimal_view(R"(,"video":{"url":"wss://v","token":7})"),
                         "invalid type: integer `7`, expected a string");
}

TEST(HuddleView, CommandArgumentRefusalsAreFramed) {
    // The outer id belongs to the command's arguments and the inner one to the view. The inner
    // object lacks phase, and that is what the framed message reports.
    const auto payload = nlohmann::json::parse(R"({"id":"x","view":{"id":"x","title":"T"}})");
    const json::CommandArguments arguments("huddle_window_update", payload);
    const auto view = arguments.optional<View>("view");
    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error(), "invalid args `view` for command `huddle_window_update`: missing field `phase`");

    const auto absent = nlohmann::json::parse(R"({"id":"x","view":null})");
    // For an optional argument null is a success that holds nothing, so two has_value checks are
    // needed: the outer one for the refusal, the inner one for the view.
    const auto no_view = json::CommandArguments("huddle_window_update", absent).optional<View>("view");
    ASSERT_TRUE(no_view.has_value());
    EXPECT_FALSE(no_view->has_value());

    // The same null under required goes on to the view's reader, which refuses it just as it
    // refuses a bare null text.
    const auto opened = json::CommandArguments("huddle_window_open", absent).required<View>("view");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(
        opened.error(),
        "invalid args `view` for command `huddle_window_open`: invalid type: null, expected struct View");
}

}  // namespace
}  // namespace zuvo::app::records
