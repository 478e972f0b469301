/*
 * Maps a preparation key to an input format and a kind of output through a constant table. The
 * lookup walks the table for an exact match, then holds voice entries alone to the size limit. The
 * formats are views of string literals, so a returned target stays valid for the whole run.
 */
#include "core/media/preparation_target.hpp"

#include <array>

namespace zuvo::media {
namespace {

struct PreparationKey {
    std::string_view key;
    PreparationTarget target;
};

// These helpers keep the order of the two flags, image then audio_only, in one place; a video sets
// neither.
constexpr PreparationTarget image_of(std::string_view format) {
    return {format, true, false};
}
constexpr PreparationTarget video_of(std::string_view format) {
    return {format, false, false};
}
constexpr PreparationTarget voice_of(std::string_view format) {
    return {format, false, true};
}

// The kind before the colon picks the flags, so "mov" can stand under image, video and voice. No
// key occurs twice.
constexpr std::array preparation_keys = {
    PreparationKey{"image:mov", image_of("mov")},
    PreparationKey{"video:mov", video_of("mov")},
    PreparationKey{"video:avi", video_of("avi")},
    PreparationKey{"video:flv", video_of("flv")},
    PreparationKey{"video:asf", video_of("asf")},
    PreparationKey{"video:m4v", video_of("m4v")},
    PreparationKey{"video:mpeg", video_of("mpeg")},
    PreparationKey{"video:matroska", video_of("matroska")},
    PreparationKey{"video:mpegvideo", video_of("mpegvideo")},
    PreparationKey{"voice:wav", voice_of("wav")},
    PreparationKey{"voice:ogg", voice_of("ogg")},
    PreparationKey{"voice:mp3", voice_of("mp3")},
    PreparationKey{"voice:aac", voice_of("aac")},
    PreparationKey{"voice:amr", voice_of("amr")},
    PreparationKey{"voice:mov", voice_of("mov")},
    PreparationKey{"voice:flac", voice_of("flac")},
    PreparationKey{"voice:aiff", voice_of("aiff")},
};

}  // namespace

std::optional<PreparationTarget> preparation_target(std::string_view key, std::uint64_t input_size) {
    for (const PreparationKey& entry : preparation_keys) {
        if (entry.key != key) {
            continue;
        }
        // The limit itself still passes: 134217728 bytes are accepted, 134217729 are not.
        if (entry.target.audio_only && input_size > largest_voice_input) {
            return std::nullopt;
        }
        return entry.target;
    }
    return std::nullopt;
}

}  // namespace zuvo::media
