/*
 * Checks which WebP files may be copied as they are, judged from their chunks alone. Most inputs
 * are built by hand from RIFF chunks, so one field at a time can be wrong, and a few come from a
 * real encoder to show that ordinary files pass. The answers fall into three groups: a copy, an
 * image too large in macroblocks, and data that breaks the structure.
 */
#include "app/relay/media/webp_copy_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/webp_fixtures.hpp"

namespace zuvo::app::relay::media {
namespace {

namespace fixtures = zuvo::testing;
using fixtures::Bytes;
using fixtures::riff_chunk;

// The verdict on the chunks of a whole file, at the top level with no size known.
std::string verdict(const Bytes& chunks) {
    // A fresh size for each call, so a canvas read from one file cannot affect the verdict on the
    // next.
    image::WebpSize size;
    const auto checked = check_webp_copy_size(chunks, image::WebpLevel::Top, size);
    return checked ? "copy" : checked.error();
}

// Builds a lone lossy chunk from a header with the given size, which lets the tests claim huge
// images without encoding them.
Bytes lossy(std::uint32_t width, std::uint32_t height) {
    return riff_chunk("VP8 ", fixtures::vp8_payload(width, height));
}

// Wraps chunks in an animation frame with its own size, which need not agree with the image
// inside.
Bytes frame(std::uint32_t width, std::uint32_t height, const Bytes& frame_chunks) {
    return riff_chunk("ANMF", fixtures::anmf_payload(width, height, frame_chunks));
}

TEST(WebpCopySize, EncodedFilesPassUpToTheMacroblockLimit) {
    // 4096 pixels are 256 macroblocks of 16, so this file has 65,536 of them and is well inside
    // the limit.
    EXPECT_EQ(verdict(fixtures::chunks_of(fixtures::encode_lossy_webp(4096, 4096))), "copy");
    EXPECT_EQ(verdict(fixtures::chunks_of(fixtures::encode_lossless_webp(300, 200))), "copy");
    const Bytes animation = fixtures::encode_animated_webp(64, 48, 3);
    ASSERT_NE(std::search(animation.begin(), animation.end(), std::begin("ALPH"), std::end("ALPH") - 1),
              animation.end())
        << "the encoder wrote frames without alpha";
    EXPECT_EQ(verdict(fixtures::chunks_of(animation)), "copy");
}

TEST(WebpCopySize, LossyFramesAreMeasuredInMacroblocks) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::string_view verdict;
    };
    // 369 x 370 macroblocks is 136,530; 369 x 371 is 136,899.
    for (const Case& each : std::initializer_list<Case>{
             {8192, 8192, "Image too large to copy"},
             {0, 100, "Image too large to copy"},
             {100, 0, "Image too large to copy"},
             {369 * 16, 370 * 16, "copy"},
             {369 * 16, 371 * 16, "Image too large to copy"},
             {16383, 133, "copy"},
             {1, 1, "copy"},
         }) {
        EXPECT_EQ(verdict(lossy(each.width, each.height)), each.verdict)
            << each.width << " x " << each.height;
    }
    // The two top bits of each size are the stream's scaling, not part of the size.
    EXPECT_EQ(verdict(lossy(0xC000 | 100, 0x4000 | 100)), "copy");
    // With the scaling bits masked off the width is 0, which is refused like any other zero side.
    EXPECT_EQ(verdict(lossy(0xC000, 100)), "Image too large to copy");
    // Lossless images are not measured at all.
    EXPECT_EQ(verdict(riff_chunk("VP8L", {0x2F, 0xFF, 0xFF, 0xFF, 0xFF})), "copy");
}

TEST(WebpCopySize, LossyStreamsMustMatchTheCanvasAndBeKeyFrames) {
    const Bytes canvas = riff_chunk("VP8X", fixtures::vp8x_payload(100, 100));
    EXPECT_EQ(verdict(fixtures::joined({canvas, lossy(100, 100)})), "copy");
    // One pixel wider than the canvas is a structural error and not a matter of size, hence the
    // other text.
    EXPECT_EQ(verdict(fixtures::joined({canvas, lossy(101, 100)})), "Could not decode image");
    Bytes inter_frame = fixtures::vp8_payload(10, 10);
    // The lowest bit of the first byte is clear in a key frame; setting it turns the stream into
    // an inter frame, which cannot stand alone.
    inter_frame[0] |= 0x01;
    EXPECT_EQ(verdict(riff_chunk("VP8 ", inter_frame)), "Could not decode image");
    Bytes bad_start = fixtures::vp8_payload(10, 10);
    // Spoils the middle byte of the three-byte start code that follows the three-byte frame tag.
    bad_start[4] = 0x02;
    EXPECT_EQ(verdict(riff_chunk("VP8 ", bad_start)), "Could not decode image");
    Bytes cut_short = fixtures::vp8_payload(10, 10);
    // The header needs ten bytes: tag, start code and two sizes of two bytes. Nine cut the height
    // in half.
    cut_short.resize(9);
    EXPECT_EQ(verdict(riff_chunk("VP8 ", cut_short)), "Could not decode image");
    EXPECT_EQ(verdict(riff_chunk("VP8X", Bytes(9, 0))), "Could not decode image");
}

TEST(WebpCopySize, AnimationFramesHoldOneImageAfterAnOptionalAlpha) {
    const Bytes alpha = riff_chunk("ALPH", {0x00, 0x01, 0x02});
    struct Case {
        std::string_view name;
        Bytes chunks;
        std::string_view verdict;
    };
    // Each refused case changes one thing in an otherwise valid frame. In "too large inside" the
    // image matches its frame, so only the macroblock limit can refuse it. The frame header is 16
    // bytes long, so 15 are too few.
    const std::vector<Case> cases{
        {"alpha then lossy", frame(20, 10, fixtures::joined({alpha, lossy(20, 10)})), "copy"},
        {"lossless", frame(20, 10, riff_chunk("VP8L", {0x2F, 0, 0, 0, 0})), "copy"},
        {"alpha alone", frame(20, 10, alpha), "Could not decode image"},
        {"alpha then lossless", frame(20, 10, fixtures::joined({alpha, riff_chunk("VP8L", {0x2F})})),
         "Could not decode image"},
        {"two images", frame(20, 10, fixtures::joined({lossy(20, 10), lossy(20, 10)})),
         "Could not decode image"},
        {"colour profile inside",
         frame(20, 10, fixtures::joined({riff_chunk("ICCP", {1, 2}), lossy(20, 10)})),
         "Could not decode image"},
        {"no image", frame(20, 10, {}), "Could not decode image"},
        {"size unlike the frame", frame(20, 10, lossy(21, 10)), "Could not decode image"},
        {"too large inside", frame(8192, 8192, lossy(8192, 8192)), "Image too large to copy"},
        {"header cut short", riff_chunk("ANMF", Bytes(15, 0)), "Could not decode image"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(verdict(each.chunks), each.verdict) << each.name;
    }
}

TEST(WebpCopySize, TheChunkWalkStaysInsideTheData) {
    const Bytes image = lossy(10, 10);
    EXPECT_EQ(verdict({}), "copy");
    for (const std::string_view code : {"ICCP", "EXIF", "XMP ", "ANIM"}) {
        EXPECT_EQ(verdict(fixtures::joined({riff_chunk(code, {1, 2, 3}), image})), "copy") << code;
    }
    // A chunk header takes eight bytes, so one to seven left over can never form one and must not
    // be ignored.
    for (std::size_t stray = 1; stray <= 7; ++stray) {
        EXPECT_EQ(verdict(fixtures::joined({image, Bytes(stray, 0)})), "Could not decode image") << stray;
    }
    Bytes overlong = image;
    // Raises the low byte of the little-endian size, so the chunk claims one byte more than it was
    // built with.
    overlong[4] += 1;
    EXPECT_EQ(verdict(overlong), "Could not decode image");
    // A size whose padding and header would wrap a 32-bit sum.
    EXPECT_EQ(verdict({'E', 'X', 'I', 'F', 0xFF, 0xFF, 0xFF, 0xFF}), "Could not decode image");
    // Here 2^32 - 7, one padding byte and eight header bytes would wrap to 2. The size before it,
    // 2^32 - 1, would wrap to 8, exactly the length of the data.
    EXPECT_EQ(verdict({'E', 'X', 'I', 'F', 0xF9, 0xFF, 0xFF, 0xFF}), "Could not decode image");
    Bytes odd_without_padding = riff_chunk("EXIF", {1});
    // Removes the padding byte that an odd payload needs; with it in place, as in the next check,
    // the walk lands on the image that follows.
    odd_without_padding.pop_back();
    EXPECT_EQ(verdict(odd_without_padding), "Could not decode image");
    EXPECT_EQ(verdict(fixtures::joined({riff_chunk("EXIF", {1}), image})), "copy");
}

}  // namespace
}  // namespace zuvo::app::relay::media
