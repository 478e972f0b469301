/*
 * Feeds arbitrary bytes to the MIME type check, the version check and the preparation key lookup,
 * and aborts when an accepted text lacks a property that acceptance implies.
 */
#include <cstdlib>
#include <string_view>

#include "core/media/ffmpeg_version.hpp"
#include "core/media/mime_type.hpp"
#include "core/media/preparation_target.hpp"

// The three readers of outside text about media never crash, and each acceptance keeps its shape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // An accepted type contains a slash, so front() and back() never meet an empty text here.
    if (zuvo::media::is_valid_mime_type(text) &&
        (text.find('/') != text.rfind('/') || text.front() == '/' || text.back() == '/')) {
        std::abort();
    }
    if (zuvo::media::ffmpeg_version_supported(text) && !text.starts_with("ffmpeg version ")) {
        std::abort();
    }
    // One size on each side of the voice limit.
    for (const std::uint64_t input_size : {std::uint64_t{1}, zuvo::media::largest_voice_input + 1}) {
        const auto target = zuvo::media::preparation_target(text, input_size);
        // A key ends with its format, as "voice:wav" does with "wav".
        if (target && (target->input_format.empty() || !text.ends_with(target->input_format) ||
                       (target->audio_only && input_size > zuvo::media::largest_voice_input))) {
            std::abort();
        }
    }
    return 0;
}
