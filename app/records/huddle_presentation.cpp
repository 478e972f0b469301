/*
 * Checks a huddle view against fixed limits before it is accepted. huddle_presentation_validate
 * joins the checks of the view's own fields with those for video, audio and discussion, which go
 * down to single devices, rows and attachments. An absent optional part passes, while a present
 * one must pass in full. The checks change nothing and share no state, and a breach anywhere in
 * the view ends in the same error text.
 */
#include "app/records/huddle_presentation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/text/uuid_text.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::records {

namespace {

// The limits are inclusive and, for text, count bytes rather than characters: a name of 4096 bytes
// holds only 2048 two-byte letters.
constexpr std::size_t key_limit = 128;
constexpr std::size_t name_limit = 4096;
constexpr std::size_t address_limit = 8192;
constexpr std::size_t message_limit = 65536;
constexpr std::size_t short_text_limit = 256;
constexpr std::size_t video_url_limit = 2048;
constexpr std::size_t video_token_limit = 8192;
constexpr std::size_t participant_limit = 256;
constexpr std::size_t device_limit = 128;
constexpr std::size_t row_limit = 200;
constexpr std::size_t waveform_length_limit = 100;
constexpr std::uint8_t waveform_level_limit = 100;
constexpr double duration_limit = 86400;

// Absent text passes, and so does empty text; a caller that needs content must test for it as
// well.
bool is_within(const std::optional<std::string>& text, std::size_t limit) {
    return !text || text->size() <= limit;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
    // The match is exact and case-sensitive, so "Ready" does not match "ready".
    return std::find(words.begin(), words.end(), text) != words.end();
}

bool is_level(float level) {
    // Refuses NaN and infinities as well as values outside 0 to 1; both ends pass.
    return std::isfinite(level) && level >= 0 && level <= 1;
}

bool is_token_character(char character) {
    // The ASCII ranges keep the result independent of the locale, unlike std::isalnum, and refuse
    // the bytes of multi-byte UTF-8 characters.
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '.' || character == '_';
}

bool person_validate(const Person& person) {
    return person.key.size() <= key_limit && person.name.size() <= name_limit &&
           is_within(person.picture, address_limit) && is_level(person.level);
}

bool attachment_validate(const DiscussionAttachment& attachment) {
    static constexpr std::array<std::string_view, 4> kinds = {"file", "image", "video", "audio"};
    if (!is_one_of(attachment.kind, kinds) || attachment.url.size() > address_limit ||
        !is_within(attachment.source, address_limit) ||
        !is_within(attachment.preview_source, address_limit) ||
        !is_within(attachment.preview_url, address_limit) || !is_within(attachment.name, name_limit) ||
        !is_within(attachment.mime, short_text_limit) || !is_within(attachment.blurhash, short_text_limit)) {
        return false;
    }
    if (const auto& waveform = attachment.waveform) {
        // A present waveform needs 1 to 100 levels, each at most 100; a single level of 101 fails
        // it. A missing waveform must be absent, since an empty list is refused.
        if (waveform->empty() || waveform->size() > waveform_length_limit ||
            std::any_of(waveform->begin(), waveform->end(),
                        [](std::uint8_t level) { return level > waveform_level_limit; })) {
            return false;
        }
    }
    if (const auto& duration = attachment.duration) {
        // NaN would slip through both comparisons, so finiteness is tested on its own. 0 and 86400
        // pass, 86400.5 does not.
        if (!std::isfinite(*duration) || *duration < 0 || *duration > duration_limit) {
            return false;
        }
    }
    return true;
}

bool row_validate(const DiscussionRow& row) {
    static constexpr std::array<std::string_view, 5> deliveries = {"seen", "failed", "sending", "unknown",
                                                                   "accepted"};
    if (row.id.size() > key_limit || row.author_id.size() > key_limit || row.channel_id.size() > key_limit) {
        return false;
    }
    // One bad attachment fails the row; a row without attachments passes, as all_of is true for an
    // empty range.
    if (!std::all_of(row.attachments.begin(), row.attachments.end(), attachment_validate)) {
        return false;
    }
    return is_one_of(row.delivery, deliveries) && row.author.size() <= name_limit &&
           row.text.size() <= message_limit && is_within(row.picture, address_limit) &&
           is_within(row.picture_url, address_limit);
}

bool device_validate(const AudioDevice& device) {
    return device.id.size() <= name_limit && device.label.size() <= name_limit;
}

}  // namespace

bool huddle_video_access_validate(const VideoAccess& video) {
    // The length is tested before parsing, so an overlong text never reaches the parser.
    if (video.url.size() > video_url_limit) {
        return false;
    }
    const auto url = url::Url::parse(video.url);
    // Needs the wss scheme and a host, so an https address is refused even when it parses.
    if (!url || url->scheme() != "wss" || !url->host_record()) {
        return false;
    }
    // The test for an empty token is needed because all_of would accept one.
    return !video.token.empty() && video.token.size() <= video_token_limit &&
           std::all_of(video.token.begin(), video.token.end(), is_token_character);
}

bool huddle_audio_command_validate(const AudioCommand& command) {
    static constexpr std::array<std::string_view, 3> kinds = {"input", "output", "refresh"};
    return is_one_of(command.kind, kinds) && is_within(command.id, name_limit);
}

bool huddle_audio_settings_validate(const AudioSettings& settings) {
    // The list sizes come first, so at most 128 devices in each list are walked.
    return settings.inputs.size() <= device_limit && settings.outputs.size() <= device_limit &&
           settings.input.size() <= name_limit && settings.output.size() <= name_limit &&
           is_within(settings.error, address_limit) &&
           std::all_of(settings.inputs.begin(), settings.inputs.end(), device_validate) &&
           std::all_of(settings.outputs.begin(), settings.outputs.end(), device_validate);
}

bool huddle_discussion_validate(const Discussion& discussion) {
    static constexpr std::array<std::string_view, 3> statuses = {"ready", "error", "loading"};
    if (discussion.composer && !text::is_uuid_text(*discussion.composer)) {
        return false;
    }
    if (!is_one_of(discussion.status, statuses) || !is_within(discussion.error, address_limit) ||
        discussion.rows.size() > row_limit) {
        return false;
    }
    return std::all_of(discussion.rows.begin(), discussion.rows.end(), row_validate);
}

std::expected<void, std::string> huddle_presentation_validate(const View& view) {
    static constexpr std::array<std::string_view, 4> phases = {"leaving", "incoming", "connected",
                                                               "connecting"};
    // The terms run left to right and stop at the first false one. The participant count therefore
    // has to come before the walk over the participants, and each optional part is tested for
    // presence before it is dereferenced; keep these orders.
    const bool accepted = text::is_uuid_text(view.id) && view.title.size() <= name_limit &&
                          is_within(view.error, address_limit) && is_one_of(view.phase, phases) &&
                          is_level(view.level) && view.participants.size() <= participant_limit &&
                          (!view.video || huddle_video_access_validate(*view.video)) &&
                          (!view.audio_command || huddle_audio_command_validate(*view.audio_command)) &&
                          (!view.audio_settings || huddle_audio_settings_validate(*view.audio_settings)) &&
                          (!view.discussion || huddle_discussion_validate(*view.discussion)) &&
                          std::all_of(view.participants.begin(), view.participants.end(), person_validate);
    if (!accepted) {
        return std::unexpected(std::string(invalid_huddle_presentation_text));
    }
    return {};
}

}  // namespace zuvo::app::records
