/*
 * Walks the chunks of a WebP image and returns the first fault in their layout or in the size of a
 * lossy image, or nothing if there is none. The walk runs at the top level and calls itself for
 * the chunks inside each ANMF frame; it goes no deeper, since ANMF is opened only at the top. A
 * size found in VP8X or in the frame's header is carried along and compared with the one in the
 * lossy stream, so it counts only for chunks that come after it.
 */
#include "core/image/webp_copy_size.hpp"

#include <string_view>

namespace zuvo::image {
namespace {

constexpr std::size_t chunk_header_size = 8;

std::uint32_t little_endian_24(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16);
}

std::uint32_t little_endian_32(const std::uint8_t* bytes) {
    return little_endian_24(bytes) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// 14 bits of a 16-bit little-endian value; the top two are the stream's scaling.
std::uint32_t dimension_14(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)) & 0x3FFF;
}

bool is_code(const std::uint8_t* bytes, std::string_view code) {
    for (std::size_t index = 0; index < 4; ++index) {
        if (bytes[index] != static_cast<std::uint8_t>(code[index])) {
            return false;
        }
    }
    return true;
}

// Ten bytes are needed: three of frame tag, three of start code and two for each dimension. A
// clear lowest bit marks a key frame, the only kind that carries the start code and the
// dimensions.
std::optional<WebpCopyFault> check_lossy_stream(std::span<const std::uint8_t> payload, const WebpSize& size) {
    if (payload.size() <= 9) {
        return WebpCopyFault::Malformed;
    }
    const bool key_frame = (payload[0] & 0x01) == 0;
    if (!key_frame || payload[3] != 0x9D || payload[4] != 0x01 || payload[5] != 0x2A) {
        return WebpCopyFault::Malformed;
    }
    const std::uint32_t width = dimension_14(&payload[6]);
    const std::uint32_t height = dimension_14(&payload[8]);
    // A zero dimension is reported as TooLarge, not as Malformed.
    if (width == 0 || height == 0) {
        return WebpCopyFault::TooLarge;
    }
    // Partial blocks count in full: 17 × 16 pixels make 2 × 1 = 2 macroblocks.
    const std::uint64_t macroblocks =
        static_cast<std::uint64_t>((width + 15) / 16) * static_cast<std::uint64_t>((height + 15) / 16);
    if (macroblocks > largest_lossy_macroblock_count) {
        return WebpCopyFault::TooLarge;
    }
    if (size.known && (width != size.width || height != size.height)) {
        return WebpCopyFault::Malformed;
    }
    return std::nullopt;
}

}  // namespace

std::optional<WebpCopyFault> find_webp_copy_fault(std::span<const std::uint8_t> bytes, WebpLevel level,
                                                  WebpSize& size) {
    const bool frame = level == WebpLevel::Frame;
    bool alpha_seen = false;
    bool image_seen = false;
    while (true) {
        if (bytes.empty()) {
            // A frame must contain an image, while the top level may end without one, even when it
            // is empty.
            return !frame || image_seen ? std::nullopt : std::optional(WebpCopyFault::Malformed);
        }
        if (bytes.size() < chunk_header_size) {
            return WebpCopyFault::Malformed;
        }
        const std::uint8_t* code = bytes.data();
        // Sizes in 64 bits: a payload size near 2^32 plus its padding and header would wrap.
        const std::uint64_t payload_size = little_endian_32(bytes.data() + 4);
        // An odd payload is followed by a padding byte, so 5 bytes take 8 + 5 + 1 = 14. The
        // padding must be present even after the last chunk.
        const std::uint64_t chunk_size = chunk_header_size + payload_size + (payload_size % 2);
        if (chunk_size > bytes.size()) {
            return WebpCopyFault::Malformed;
        }
        const auto payload = bytes.subspan(chunk_header_size, static_cast<std::size_t>(payload_size));
        const auto rest = bytes.subspan(static_cast<std::size_t>(chunk_size));

        if (frame) {
            // A frame holds one image, either VP8 or VP8L, or ALPH followed by VP8. ALPH before
            // VP8L is refused, and so is any chunk after the image.
            const bool allowed = alpha_seen ? is_code(code, "VP8 ") && !image_seen
                                            : !image_seen && (is_code(code, "VP8 ") ||
                                                              is_code(code, "ALPH") || is_code(code, "VP8L"));
            if (!allowed) {
                return WebpCopyFault::Malformed;
            }
        }

        if (is_code(code, "ALPH")) {
            if (frame) {
                if (rest.size() < chunk_header_size) {
                    return WebpCopyFault::Malformed;
                }
                alpha_seen = true;
            }
        } else if (is_code(code, "ANMF") && !frame) {
            if (payload_size <= 15) {
                return WebpCopyFault::Malformed;
            }
            // Dimensions are stored less one, so 0 means 1 pixel. The size is local to the frame
            // and leaves that of the whole image alone.
            WebpSize frame_size{true, little_endian_24(&payload[6]) + 1, little_endian_24(&payload[9]) + 1};
            if (const auto fault = find_webp_copy_fault(payload.subspan(16), WebpLevel::Frame, frame_size)) {
                return fault;
            }
        } else if (is_code(code, "VP8X") && !frame) {
            if (payload_size <= 9) {
                return WebpCopyFault::Malformed;
            }
            // A later VP8X replaces the size of an earlier one.
            size = {true, little_endian_24(&payload[4]) + 1, little_endian_24(&payload[7]) + 1};
        } else if (is_code(code, "VP8L")) {
            // The dimensions of a lossless image are not read here; the chunk only counts as the
            // frame's image.
            image_seen = image_seen || frame;
        } else if (is_code(code, "VP8 ")) {
            if (const auto fault = check_lossy_stream(payload, size)) {
                return fault;
            }
            image_seen = true;
        }
        // Other chunks at the top level are passed over. Each turn uses up at least the 8 header
        // bytes, so the walk ends.
        bytes = rest;
    }
}

}  // namespace zuvo::image
