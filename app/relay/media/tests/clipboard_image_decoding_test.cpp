// The clipboard decoder against images made by the plain libraries, and the limits it keeps.
#include "app/relay/media/clipboard_image_decoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/clipboard_image_fixtures.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/webp_fixtures.hpp"

namespace zuvo::app::relay::media {
namespace {

std::expected<image::RgbaImage, std::string> decoded(std::string_view bytes) {
    return decode_image_for_clipboard(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string bytes_as_text(const testing::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Success gives the word "decoded", so an input that is wrongly accepted shows up as a plain text
// mismatch.
std::string failure_of(std::string_view bytes) {
    const auto result = decoded(bytes);
    return result ? "decoded" : result.error();
}

void expect_same_pixels(const std::expected<image::RgbaImage, std::string>& result,
                        const image::RgbaImage& expected) {
    // A failed assertion leaves only this helper, and the calling test goes on with its next
    // format.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->width, expected.width);
    EXPECT_EQ(result->height, expected.height);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the whole
    // pixel data.
    EXPECT_TRUE(result->pixels == expected.pixels) << "the pixels differ";
}

// PNG and lossless WebP must return the source pixels exactly. JPEG loses detail, so its result is
// compared with what the plain decoder makes of the same bytes, and an animated GIF must give its
// first frame.
TEST(ClipboardImageDecoding, EachFormatGivesThePixelsThePlainLibraryGives) {
    const image::RgbaImage translucent = testing::patterned_rgba(67, 45, true);
    const image::RgbaImage opaque = testing::patterned_rgba(67, 45);
    expect_same_pixels(decoded(testing::encode_png(translucent)), translucent);
    const std::string jpeg = testing::encode_jpeg(opaque);
    expect_same_pixels(decoded(jpeg), testing::decode_jpeg_plainly(jpeg));
    expect_same_pixels(decoded(testing::encode_gif_animation(67, 45, 3)),
                       testing::gif_animation_frame(67, 45, 0));
    expect_same_pixels(decoded(testing::encode_lossless_webp(translucent)), translucent);

    // For lossy WebP only the amount of pixel data is checked, 64 × 48 × 4 = 12,288 bytes. The
    // three-frame animation must give that same amount, which is one frame and not three.
    const auto lossy = decoded(bytes_as_text(testing::encode_lossy_webp(64, 48)));
    ASSERT_TRUE(lossy) << lossy.error();
    EXPECT_EQ(lossy->pixels.size(), 64u * 48 * 4);
    const auto animation = decoded(bytes_as_text(testing::encode_animated_webp(64, 48, 3)));
    ASSERT_TRUE(animation) << animation.error();
    EXPECT_EQ(animation->pixels.size(), 64u * 48 * 4);
}

// The limit applies to the decoded RGBA size as well as to the input. 2000 × 2000 × 4 = 16,000,000
// bytes passes, while the 3621 × 3620 WebP would need 52,432,080 bytes and is refused.
TEST(ClipboardImageDecoding, SizesAreJudgedBeforePixelsAreDecoded) {
    // Small files whose RGBA forms are 64,000,000 and 16,000,000 bytes.
    EXPECT_EQ(failure_of(testing::make_png_image(4000, 4000)), "Image too large to copy");
    EXPECT_EQ(failure_of(testing::make_jpeg_image(4000, 4000)), "Image too large to copy");
    const auto copied = decoded(testing::make_png_image(2000, 2000));
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(copied->pixels.size(), 16'000'000u);
    // 3620 × 3620 × 4 bytes is just over the limit, 3620 × 3620 in a lossy frame within its own.
    EXPECT_EQ(failure_of(bytes_as_text(testing::encode_lossy_webp(3621, 3620))), "Image too large to copy");

    // Here the input length itself is at stake. Exactly at the limit the zero bytes get as far as
    // the decoder and fail there; one byte more and the size is the reason given.
    std::string at_limit(clipboard_image_limit, '\0');
    EXPECT_EQ(failure_of(at_limit), "Could not decode image");
    at_limit.push_back('\0');
    EXPECT_EQ(failure_of(at_limit), "Image too large to copy");
}

TEST(ClipboardImageDecoding, OtherFormatsAndDamagedDataAreNotDecoded) {
    const std::string png = testing::encode_png(testing::patterned_rgba(40, 30));
    const std::string jpeg = testing::encode_jpeg(testing::patterned_rgba(40, 30));
    const std::string gif = testing::encode_gif_animation(40, 30, 1);
    std::string webp = testing::encode_lossless_webp(testing::patterned_rgba(40, 30));
    // Bytes 6 and 7 of a GIF hold the width of its logical screen, so this copy differs from the
    // good file only in having a width of zero.
    std::string zero_screen = gif;
    zero_screen[6] = zero_screen[7] = '\0';
    // The TIFF mark is built with an explicit length, because its zero byte would otherwise end
    // the string early. The damaged files come from valid ones, so what fails them is the cut or
    // the extra bytes and not the format.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)"},
        {"bmp", "BM" + std::string(60, '\0')},
        {"tiff", std::string("II*\0", 4) + std::string(60, '\0')},
        {"empty", ""},
        {"webp with trailing bytes", webp + "xx"},
        {"webp cut short", webp.substr(0, webp.size() - 2)},
        {"png cut short", png.substr(0, png.size() / 2)},
        {"jpeg cut short", jpeg.substr(0, jpeg.size() / 2)},
        {"gif cut short", gif.substr(0, gif.size() / 2)},
        {"gif of an empty screen", zero_screen},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(failure_of(bytes), "Could not decode image") << name;
    }
}

}  // namespace
}  // namespace zuvo::app::relay::media
