/*
 * Builds one fixed View by hand, from the inside out: the attachment goes into a row, the row into
 * a discussion, and the discussion into the view. The values never vary, so a test can compare the
 * encoded text character by character, and a change to any value here has to be matched in that
 * expected text.
 */
#pragma once

#include "app/records/huddle_view.hpp"

namespace zuvo::app::records::testing {

// A view that uses every record and passes the presentation check.
inline View sample_view() {
    // Fields left unset here, such as blurhash and preview_url, come out as null in the written
    // text.
    DiscussionAttachment attachment;
    attachment.url = "https://media.example/a.ogg";
    attachment.kind = "audio";
    attachment.mime = "audio/ogg";
    attachment.size = 4096;
    attachment.name = "memo.ogg";
    attachment.duration = 12.5;
    attachment.voice_note = true;
    attachment.waveform = std::vector<std::uint8_t>{0, 50, 100};
    attachment.dimensions = AttachmentDimensions{640, 480};
    attachment.source = "zuvo-media://localhost/a";

    DiscussionRow row;
    row.id = "m1";
    row.author_id = "a1";
    row.channel_id = "c1";
    row.attachments = {attachment};
    row.author = "Ana";
    row.text = "hello";
    row.mention_names = {{"b", "Bo"}};
    row.time = 1700000000;
    row.delivery = "seen";

    Discussion discussion;
    discussion.composer = "0f8fad5b-d9cb-469f-a165-70867728950e";
    discussion.version = 3;
    discussion.status = "ready";
    discussion.writable = true;
    discussion.rows = {row};

    View view;
    view.id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    view.title = "Standup";
    view.phase = "connected";
    // A quarter has an exact binary form, so the float is written as 0.25 without a rounding tail.
    view.level = 0.25f;
    view.participants = {{"k1", "Ana", std::nullopt, true, 0.5f},
                         {"k2", "Bo", "https://p.example/b.png", false, 1}};
    view.audio_settings = AudioSettings{
        {{"mic", "Microphone"}}, {{"spk", "Speakers"}}, "mic", "spk", true, false, false, std::nullopt};
    view.discussion = discussion;
    view.discussion_open = true;
    view.video = VideoAccess{"wss://video.example/room", "tok-1.a_b", 2};
    // With no id, the written command has just seq and kind; the id key is dropped, not set to
    // null.
    view.audio_command = AudioCommand{7, "refresh", std::nullopt};
    return view;
}

}  // namespace zuvo::app::records::testing
