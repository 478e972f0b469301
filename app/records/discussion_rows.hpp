#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/describe.hpp"
#include "core/json/unsigned_size.hpp"

// One chat message of a huddle's discussion pane as the interface shows it, with its files.
// The core carries these unchanged from the main window's page to the huddle window's page;
// only the presentation check looks inside. Written back, every key is present (null for an
// absent value).
namespace zuvo::app::records {

// A picture's size in pixels; read from [width, height] or an object, written as an object.
struct AttachmentDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const AttachmentDimensions&, const AttachmentDimensions&) = default;

    static constexpr auto json_description =
        json::record("AttachmentDimensions", json::field("width", &AttachmentDimensions::width),
                     json::field("height", &AttachmentDimensions::height))
            .refuse_unknown_keys();
};

// A file of a row. Every field but `url` and `kind` is optional, and the array form needs all
// thirteen elements.
struct DiscussionAttachment {
    std::string url;
    std::string kind;
    std::optional<std::string> mime;
    std::optional<std::uint64_t> size;
    std::optional<std::string> name;
    std::optional<double> duration;
    std::optional<bool> voice_note;
    std::optional<std::vector<std::uint8_t>> waveform;
    std::optional<AttachmentDimensions> dimensions;
    std::optional<std::string> blurhash;
    std::optional<std::string> preview_url;
    // The local media address by which the huddle window asks for the file to be saved.
    std::optional<std::string> source;
    std::optional<std::string> preview_source;

    friend bool operator==(const DiscussionAttachment&, const DiscussionAttachment&) = default;

    static constexpr auto json_description =
        json::record("DiscussionAttachment", json::field("url", &DiscussionAttachment::url),
                     json::field("kind", &DiscussionAttachment::kind),
                     json::field("mime", &DiscussionAttachment::mime),
                     json::field("size", &DiscussionAttachment::size),
                     json::field("name", &DiscussionAttachment::name),
                     json::field("duration", &DiscussionAttachment::duration),
                     json::field("voiceNote", &DiscussionAttachment::voice_note),
                     json::field("waveform", &DiscussionAttachment::waveform),
                     json::field("dimensions", &DiscussionAttachment::dimensions),
                     json::field("blurhash", &DiscussionAttachment::blurhash),
                     json::field("previewUrl", &DiscussionAttachment::preview_url),
                     json::field("source", &DiscussionAttachment::source),
                     json::field("previewSource", &DiscussionAttachment::preview_source))
            .refuse_unknown_keys();
};

struct DiscussionRow {
    std::string id;
    std::string author_id;
    std::string channel_id;
    std::vector<DiscussionAttachment> attachments;
    std::string author;
    std::optional<std::string> picture;
    std::optional<std::string> picture_url;
    std::string text;
    std::vector<std::string> mentions;
    std::map<std::string, std::string> mention_names;
    bool edited = false;
    std::vector<json::UnsignedSize> attachment_seams;
    std::vector<std::string> mention_references;
    std::uint64_t time = 0;
    std::string delivery;

    friend bool operator==(const DiscussionRow&, const DiscussionRow&) = default;

    static constexpr auto json_description =
        json::record(
            "DiscussionRow", json::field("id", &DiscussionRow::id),
            json::field("authorId", &DiscussionRow::author_id),
            json::field("channelId", &DiscussionRow::channel_id),
            json::field("attachments", &DiscussionRow::attachments),
            json::field("author", &DiscussionRow::author), json::field("picture", &DiscussionRow::picture),
            json::field("pictureUrl", &DiscussionRow::picture_url).defaulted(),
            json::field("text", &DiscussionRow::text),
            json::field("mentions", &DiscussionRow::mentions).defaulted(),
            json::field("mentionNames", &DiscussionRow::mention_names).defaulted(),
            json::field("edited", &DiscussionRow::edited).defaulted(),
            json::field("attachmentSeams", &DiscussionRow::attachment_seams).defaulted(),
            json::field("mentionReferences", &DiscussionRow::mention_references).defaulted(),
            json::field("time", &DiscussionRow::time), json::field("delivery", &DiscussionRow::delivery))
            .refuse_unknown_keys();
};

}  // namespace zuvo::app::records
