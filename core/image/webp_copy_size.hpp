#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Whether a WebP file may be decoded for the clipboard, judged from its RIFF chunks alone:
// nothing is decoded and nothing is allocated.
namespace zuvo::image {

// A lossy frame above this many 16 x 16 macroblocks (about 35 million pixels) is refused.
inline constexpr std::uint64_t largest_lossy_macroblock_count = 136'533;

enum class WebpCopyFault {
    // A lossy frame of zero width or height, or above the macroblock limit.
    TooLarge,
    // Any fault of the container's structure.
    Malformed,
};

// The chunks of the file itself, or those inside an animation frame.
enum class WebpLevel { Top, Frame };

// The canvas or frame size that lossy streams must match, once a header has given it.
struct WebpSize {
    bool known = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Walks the chunks of `bytes`: at the top level, the file after its 12-byte RIFF header, with the
// size unknown (a `VP8X` chunk makes it known and updates `size`); at the frame level, an
// animation frame's data with its size known.
std::optional<WebpCopyFault> find_webp_copy_fault(std::span<const std::uint8_t> bytes, WebpLevel level,
                                                  WebpSize& size);

}  // namespace zuvo::image
