#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuvo::media {

inline constexpr std::uint64_t largest_voice_input = 134'217'728;

// What a preparation key asks ffmpeg to do: read the input with this forced format and make a
// JPEG of it (image), or an MP4 whose picture is a generated black still (audio only) or the
// input's own video.
struct PreparationTarget {
    std::string_view input_format;
    bool image = false;
    bool audio_only = false;

    friend bool operator==(const PreparationTarget&, const PreparationTarget&) = default;
};

// The target of a key, compared byte for byte with the whole key; nothing for a key outside the
// table or a voice input above 128 MiB.
std::optional<PreparationTarget> preparation_target(std::string_view key, std::uint64_t input_size);

}  // namespace zuvo::media
