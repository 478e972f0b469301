/*
 * Carries what the huddle window shows as one value: View holds the phase, the participants and
 * the optional audio, video and discussion parts. Each struct describes its own JSON keys, so
 * reading or writing a View goes through the nested descriptions. These settle the form, while
 * huddle_presentation_validate keeps the limits on lengths, words and ranges. A new member joins
 * the defaulted equality by itself but must be added to the description by hand.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/huddle_discussion.hpp"
#include "core/json/describe.hpp"

// The state of the huddle window, computed by the main window's page and passed through the
// core to the huddle window's page in the same form. Every record here refuses unknown keys;
// levels are single-precision and accept any JSON number.
namespace zuvo::app::records {

// One participant; validation allows 128 bytes of key, 4096 of name and 8192 of picture.
struct Person {
    std::string key;
    std::string name;
    std::optional<std::string> picture;
    bool own = false;
    // Must lie from 0 to 1; when the key is left out it stays 0.
    float level = 0;

    friend bool operator==(const Person&, const Person&) = default;

    static constexpr auto json_description =
        json::record("Person", json::field("key", &Person::key), json::field("name", &Person::name),
                     json::field("picture", &Person::picture), json::field("own", &Person::own),
                     json::field("level", &Person::level).defaulted())
            .refuse_unknown_keys();
};

// The video connection. Validation needs a wss url of at most 2048 bytes with a host, and a token
// of 1 to 8192 ASCII letters, digits, hyphens, dots or underscores.
struct VideoAccess {
    std::string url;
    std::string token;
    // Validation does not look at it; when absent, its key is left out rather than written as
    // null.
    std::optional<std::uint64_t> generation;

    friend bool operator==(const VideoAccess&, const VideoAccess&) = default;

    static constexpr auto json_description =
        json::record("VideoAccess", json::field("url", &VideoAccess::url),
                     json::field("token", &VideoAccess::token),
                     json::field("generation", &VideoAccess::generation).defaulted().omitted_when_absent())
            .refuse_unknown_keys();
};

// An instruction for the huddle page's audio: which device list to act on, and in what turn.
struct AudioCommand {
    std::uint64_t seq = 0;
    // One of input, output or refresh; the empty default is refused.
    std::string kind;
    // Validation does not tie it to a kind; it may be absent and holds at most 4096 bytes.
    std::optional<std::string> id;

    friend bool operator==(const AudioCommand&, const AudioCommand&) = default;

    static constexpr auto json_description =
        json::record("AudioCommand", json::field("seq", &AudioCommand::seq),
                     json::field("kind", &AudioCommand::kind),
                     json::field("id", &AudioCommand::id).defaulted().omitted_when_absent())
            .refuse_unknown_keys();
};

struct AudioDevice {
    std::string id;
    std::string label;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;

    static constexpr auto json_description = json::record("AudioDevice", json::field("id", &AudioDevice::id),
                                                          json::field("label", &AudioDevice::label))
                                                 .refuse_unknown_keys();
};

// The audio devices to choose from and the current choice. Each list may hold 128 devices, and
// each device id or label 4096 bytes.
struct AudioSettings {
    std::vector<AudioDevice> inputs;
    std::vector<AudioDevice> outputs;
    // This and output are checked for length only; validation does not look them up in the lists.
    std::string input;
    std::string output;
    bool output_supported = false;
    bool loading = false;
    bool busy = false;
    std::optional<std::string> error;

    friend bool operator==(const AudioSettings&, const AudioSettings&) = default;

    static constexpr auto json_description =
        json::record("AudioSettings", json::field("inputs", &AudioSettings::inputs),
                     json::field("outputs", &AudioSettings::outputs),
                     json::field("input", &AudioSettings::input),
                     json::field("output", &AudioSettings::output),
                     json::field("outputSupported", &AudioSettings::output_supported),
                     json::field("loading", &AudioSettings::loading),
                     json::field("busy", &AudioSettings::busy), json::field("error", &AudioSettings::error))
            .refuse_unknown_keys();
};

struct View {
    // Must be UUID text.
    std::string id;
    std::string title;
    // One of leaving, incoming, connected or connecting, so a default-built View does not pass
    // validation.
    std::string phase;
    std::optional<std::string> error;
    bool muted = false;
    float level = 0;
    bool dark = false;
    // At most 256; an empty list passes.
    std::vector<Person> participants;
    std::optional<AudioSettings> audio_settings;
    std::optional<Discussion> discussion;
    // Held apart from discussion, and validation does not link the two, so it may be true while
    // discussion is absent.
    bool discussion_open = false;
    std::optional<VideoAccess> video;
    std::optional<AudioCommand> audio_command;

    friend bool operator==(const View&, const View&) = default;

    static constexpr auto json_description =
        json::record("View", json::field("id", &View::id), json::field("title", &View::title),
                     json::field("phase", &View::phase), json::field("error", &View::error).defaulted(),
                     json::field("muted", &View::muted), json::field("level", &View::level),
                     json::field("dark", &View::dark), json::field("participants", &View::participants),
                     json::field("audioSettings", &View::audio_settings).defaulted(),
                     json::field("discussion", &View::discussion).defaulted(),
                     json::field("discussionOpen", &View::discussion_open).defaulted(),
                     json::field("video", &View::video).defaulted(),
                     json::field("audioCommand", &View::audio_command).defaulted())
            .refuse_unknown_keys();
};

// The view as compact JSON text for the huddle window's page: all thirteen keys, absent values
// as null (but a VideoAccess without `generation` and an AudioCommand without `id` leave the
// key out).
std::string encode_huddle_view(const View& view);

}  // namespace zuvo::app::records
