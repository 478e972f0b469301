/*
 * Probes the limits that a huddle view must keep before it is presented. Each case takes a new
 * sample view, makes one change to it and states whether the validator should still accept it.
 * Limits are tested at the last accepted value, the first refused one, or both. The sample must
 * therefore be valid itself and have its video, audio command, audio settings and discussion
 * filled in, because the changes reach into them without checking. A final test tries the UUID
 * check directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "app/records/huddle_presentation.hpp"
#include "app/records/tests/huddle_samples.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::records {
namespace {

// One change to the sample and the verdict expected for it; the name is printed when the verdict
// differs.
struct Case {
    std::string_view name;
    // Edits the view in place. Some cases capture the local UUID text by reference, so they must
    // run before that test ends.
    std::function<void(View&)> change;
    bool accepted;
};

// Requires a discussion with at least one row: dereferencing an unset optional or calling front()
// on an empty list is undefined. The result refers into the view, so it is valid only until the
// rows are resized.
DiscussionRow& first_row(View& view) {
    return view.discussion->rows.front();
}

// Likewise needs the first row to have an attachment.
DiscussionAttachment& first_attachment(View& view) {
    return first_row(view).attachments.front();
}

// Refusals do not say which rule was broken, so the case name is the only hint when one fails.
TEST(HuddlePresentation, LimitsAreInclusiveAndEveryBreachGivesTheSameText) {
    // Capital hexadecimal digits, used as they are and inside the braced and prefixed forms.
    const std::string uuid = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    const Case cases[] = {
        {"the sample", [](View&) {}, true},
        {"id in capitals", [&](View& v) { v.id = uuid; }, true},
        {"id in braces", [&](View& v) { v.id = "{" + uuid + "}"; }, true},
        {"id behind urn:uuid:", [&](View& v) { v.id = "urn:uuid:" + uuid; }, true},
        {"id as 32 digits", [](View& v) { v.id = "6ba7b8109dad11d180b400c04fd430c8"; }, true},
        {"id not a UUID", [](View& v) { v.id = "huddle-1"; }, false},
        {"id with a misplaced hyphen", [](View& v) { v.id = "6ba7b810-9dad-11d1-80b40-0c04fd430c8"; }, false},
        {"id in one brace", [&](View& v) { v.id = "{" + uuid + ")"; }, false},
        {"id behind another prefix", [&](View& v) { v.id = "urn:uuix:" + uuid; }, false},
        {"phase in capitals", [](View& v) { v.phase = "Connected"; }, false},
        {"phase leaving", [](View& v) { v.phase = "leaving"; }, true},
        {"title of 4096 bytes", [](View& v) { v.title.assign(4096, 'x'); }, true},
        {"title of 4097 bytes", [](View& v) { v.title.assign(4097, 'x'); }, false},
        {"error of 8193 bytes", [](View& v) { v.error = std::string(8193, 'x'); }, false},
        {"level 1", [](View& v) { v.level = 1; }, true},
        {"level above 1", [](View& v) { v.level = 1.0001f; }, false},
        {"level negative", [](View& v) { v.level = -0.1f; }, false},
        {"level infinite", [](View& v) { v.level = std::numeric_limits<float>::infinity(); }, false},
        {"level not a number", [](View& v) { v.level = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"256 participants", [](View& v) { v.participants.resize(256); }, true},
        {"257 participants", [](View& v) { v.participants.resize(257); }, false},
        {"participant key of 128 bytes", [](View& v) { v.participants[1].key.assign(128, 'k'); }, true},
        {"participant key of 129 bytes", [](View& v) { v.participants[1].key.assign(129, 'k'); }, false},
        {"participant name of 4097 bytes", [](View& v) { v.participants[0].name.assign(4097, 'n'); }, false},
        {"participant picture of 8193 bytes",
         [](View& v) { v.participants[0].picture = std::string(8193, 'p'); }, false},
        {"participant level above 1", [](View& v) { v.participants[1].level = 2; }, false},
        {"video over ws", [](View& v) { v.video->url = "ws://video.example/room"; }, false},
        {"video url not a URL", [](View& v) { v.video->url = "wss://"; }, false},
        {"video url of 2049 bytes",
         [](View& v) { v.video->url = "wss://video.example/" + std::string(2049 - 20, 'a'); }, false},
        {"video token with a space", [](View& v) { v.video->token = "tok 1"; }, false},
        {"video token empty", [](View& v) { v.video->token.clear(); }, false},
        {"video token of 8192 bytes", [](View& v) { v.video->token.assign(8192, 'Z'); }, true},
        {"video token of 8193 bytes", [](View& v) { v.video->token.assign(8193, 'Z'); }, false},
        {"audio command kind mute", [](View& v) { v.audio_command->kind = "mute"; }, false},
        {"audio command id of 4097 bytes", [](View& v) { v.audio_command->id = std::string(4097, 'i'); },
         false},
        {"128 inputs", [](View& v) { v.audio_settings->inputs.resize(128); }, true},
        {"129 outputs", [](View& v) { v.audio_settings->outputs.resize(129); }, false},
        {"device label of 4097 bytes", [](View& v) { v.audio_settings->outputs[0].label.assign(4097, 'l'); },
         false},
        {"settings error of 8193 bytes", [](View& v) { v.audio_settings->error = std::string(8193, 'e'); },
         false},
        {"discussion status idle", [](View& v) { v.discussion->status = "idle"; }, false},
        {"discussion composer not a UUID", [](View& v) { v.discussion->composer = "draft"; }, false},
        {"200 rows", [](View& v) { v.discussion->rows.resize(200, v.discussion->rows.front()); }, true},
        {"201 rows", [](View& v) { v.discussion->rows.resize(201, v.discussion->rows.front()); }, false},
        {"row text of 65536 bytes, author id of 128",
         [](View& v) {
             // Two limits are reached at once, to show that they are independent of each other:
             // the text may fill its 65536 bytes while the author id fills its 128.
             first_row(v).text.assign(65536, 't');
             first_row(v).author_id.assign(128, 'a');
         },
         true},
        {"row text of 65537 bytes", [](View& v) { first_row(v).text.assign(65537, 't'); }, false},
        {"row delivery read", [](View& v) { first_row(v).delivery = "read"; }, false},
        {"row channel id of 129 bytes", [](View& v) { first_row(v).channel_id.assign(129, 'c'); }, false},
        {"row picture url of 8193 bytes", [](View& v) { first_row(v).picture_url = std::string(8193, 'p'); },
         false},
        {"a hundred attachments", [](View& v) { first_row(v).attachments.resize(100, first_attachment(v)); },
         true},
        {"attachment kind document", [](View& v) { first_attachment(v).kind = "document"; }, false},
        {"attachment waveform empty", [](View& v) { first_attachment(v).waveform->clear(); }, false},
        {"attachment waveform of 100 loud values",
         [](View& v) { first_attachment(v).waveform = std::vector<std::uint8_t>(100, 100); }, true},
        {"attachment waveform of 101 values",
         [](View& v) { first_attachment(v).waveform = std::vector<std::uint8_t>(101, 1); }, false},
        {"attachment waveform value 101", [](View& v) { first_attachment(v).waveform->push_back(101); },
         false},
        {"attachment duration 86400", [](View& v) { first_attachment(v).duration = 86400; }, true},
        {"attachment duration 86400.5", [](View& v) { first_attachment(v).duration = 86400.5; }, false},
        {"attachment duration negative", [](View& v) { first_attachment(v).duration = -1; }, false},
        {"attachment mime of 257 bytes", [](View& v) { first_attachment(v).mime = std::string(257, 'm'); },
         false},
        {"attachment name of 4097 bytes", [](View& v) { first_attachment(v).name = std::string(4097, 'n'); },
         false},
        {"attachment source of 8193 bytes",
         [](View& v) { first_attachment(v).source = std::string(8193, 's'); }, false},
        {"attachment preview source of 8193 bytes",
         [](View& v) { first_attachment(v).preview_source = std::string(8193, 's'); }, false},
    };
    for (const Case& each : cases) {
        // Built anew for each case, so that no earlier change can cause or hide a refusal.
        View view = testing::sample_view();
        each.change(view);
        const auto result = huddle_presentation_validate(view);
        // A non-fatal check, so one wrong verdict does not keep the remaining cases from running.
        EXPECT_EQ(result.has_value(), each.accepted) << each.name;
        // The error may be read only when there is no value, so an accepted view skips the text
        // check.
        if (!result) {
            EXPECT_EQ(result.error(), "Invalid Huddle presentation") << each.name;
        }
    }
}

// Exercises the text check by itself, apart from the view rules.
TEST(HuddlePresentation, UuidTexts) {
    EXPECT_TRUE(text::is_uuid_text("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_TRUE(text::is_uuid_text("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    EXPECT_FALSE(text::is_uuid_text(""));
    // The last character is g, just past the hexadecimal digits; length and hyphens are right.
    EXPECT_FALSE(text::is_uuid_text("0f8fad5b-d9cb-469f-a165-70867728950g"));
    // Only 31 digits, one short of the form without hyphens.
    EXPECT_FALSE(text::is_uuid_text("0f8fad5bd9cb469fa16570867728950"));
    // Case is ignored for the digits but not for the prefix, which has to be in lower case.
    EXPECT_FALSE(text::is_uuid_text("URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e"));
}

}  // namespace
}  // namespace zuvo::app::records
