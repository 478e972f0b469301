/*
 * Recognises an encoded image by its leading bytes and hands it to the decoder for that format.
 * Data over the limit is refused before it is looked at, and a WebP file must also pass a
 * container check before its decoder runs. Whatever a decoder returns is checked once more, so the
 * pixel buffer matches the stated dimensions.
 */
#include "app/relay/media/clipboard_image_decoding.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/relay/media/clipboard_format_decoders.hpp"
#include "app/relay/media/webp_copy_check.hpp"

namespace zuvo::app::relay::media {
namespace {

enum class ClipboardFormat { Png, Jpeg, Gif, Webp, Other };

constexpr std::size_t riff_header_size = 12;

// The length test comes first, so short input gives false without being read past its end. The
// cast matters where char is signed: 0x89 in a prefix would otherwise compare as a negative
// number.
bool begins_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::equal(
               prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               [](char expected, std::uint8_t byte) { return static_cast<std::uint8_t>(expected) == byte; });
}

ClipboardFormat clipboard_format_of(std::span<const std::uint8_t> bytes) {
    if (begins_with(bytes, "\x89PNG\r\n\x1A\n")) {
        return ClipboardFormat::Png;
    }
    if (begins_with(bytes, "\xFF\xD8\xFF")) {
        return ClipboardFormat::Jpeg;
    }
    if (begins_with(bytes, "GIF87a") || begins_with(bytes, "GIF89a")) {
        return ClipboardFormat::Gif;
    }
    // A match proves at least 12 bytes, which check_webp_container relies on when it reads bytes 4
    // to 7 and skips the header.
    if (begins_with(bytes, "RIFF") && begins_with(bytes, "WEBP", 8)) {
        return ClipboardFormat::Webp;
    }
    return ClipboardFormat::Other;
}

// One complete RIFF container, nothing after it, whose chunks pass the size check.
std::expected<void, std::string> check_webp_container(std::span<const std::uint8_t> bytes) {
    const std::uint64_t declared =
        static_cast<std::uint64_t>(bytes[4]) | (static_cast<std::uint64_t>(bytes[5]) << 8) |
        (static_cast<std::uint64_t>(bytes[6]) << 16) | (static_cast<std::uint64_t>(bytes[7]) << 24);
    // The little-endian RIFF size leaves out its own 8 leading bytes, so a 1,000-byte file must
    // declare 992. The 64-bit sum cannot wrap even for the largest declared value.
    if (declared + 8 != bytes.size()) {
        return std::unexpected(std::string(image_not_decodable_text));
    }
    image::WebpSize size;
    return check_webp_copy_size(bytes.subspan(riff_header_size), image::WebpLevel::Top, size);
}

}  // namespace

std::expected<image::RgbaImage, std::string> decode_image_for_clipboard(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > clipboard_image_limit) {
        return std::unexpected(std::string(image_too_large_to_copy_text));
    }
    std::expected<image::RgbaImage, std::string> decoded;
    switch (clipboard_format_of(bytes)) {
        case ClipboardFormat::Png:
            decoded = clipboard_decoders::decode_png(bytes);
            break;
        case ClipboardFormat::Jpeg:
            decoded = clipboard_decoders::decode_jpeg(bytes);
            break;
        case ClipboardFormat::Gif:
            decoded = clipboard_decoders::decode_gif(bytes);
            break;
        case ClipboardFormat::Webp:
            if (auto checked = check_webp_container(bytes); !checked) {
                return std::unexpected(std::move(checked.error()));
            }
            decoded = clipboard_decoders::decode_webp(bytes);
            break;
        case ClipboardFormat::Other:
            return std::unexpected(std::string(image_not_decodable_text));
    }
    // Code that reads the image by its dimensions would overrun a shorter buffer. Widening the
    // width first makes the product a size_t.
    if (decoded && decoded->pixels.size() != static_cast<std::size_t>(decoded->width) * decoded->height * 4) {
        return std::unexpected(std::string(image_not_decodable_text));
    }
    return decoded;
}

}  // namespace zuvo::app::relay::media
