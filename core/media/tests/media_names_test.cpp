/*
 * Checks the three readers of media names and versions against literal inputs, each accepted form
 * next to texts that differ by a single detail such as case, a blank or a missing part. The size
 * limit of voice inputs is tested on both sides of its boundary.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/media/ffmpeg_version.hpp"
#include "core/media/mime_type.hpp"
#include "core/media/preparation_target.hpp"

namespace zuvo::media {
namespace {

// The row with a zero byte gives its length, 10, because a string built from the bare literal
// would end at that byte and hold only "image/p", which is valid.
TEST(MimeTypeTest, AcceptsOnlyATypeASlashAndASubtype) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"image/png", true},
        {"application/vnd.api+json", true},
        {"x-Custom!#$&^_.+-/A9", true},
        {"image", false},
        {"image/", false},
        {"/png", false},
        {"", false},
        {"image/svg/xml", false},
        {"image/ png", false},
        {"text/plain; charset=utf-8", false},
        {"text/plain;", false},
        {std::string("image/p\0ng", 10), false},
        {"image/p\xc3\xa9", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(is_valid_mime_type(entry.text), entry.valid) << entry.text;
    }
}

// Only one "n" is dropped, so "nn8.0" leaves "n8", which is no number. 4294967296 is 2^32, one
// more than the parsed type holds. The row "8.0 \xff" fails although its version is fine, since
// the whole output must be UTF-8.
TEST(FfmpegVersionTest, WantsMajorEightOrLaterAfterTheExactPrefix) {
    const struct {
        std::string output;
        bool supported;
    } cases[] = {
        {"ffmpeg version 8.0 Copyright (c) 2000-2025\nbuilt with gcc", true},
        {"ffmpeg version 8.0.1", true},
        {"ffmpeg version n8.1", true},
        {"ffmpeg version 10", true},
        {"ffmpeg version +9.2", true},
        {"ffmpeg version 7.1.1", false},
        {"ffmpeg version 5.1.6-0+deb12u1 Copyright", false},
        {"ffmpeg version N-118000-g1234", false},
        {"ffmpeg version nn8.0", false},
        {"ffmpeg version ", false},
        {"ffmpeg version .8", false},
        {"ffmpeg version -8.0", false},
        {"ffmpeg version 4294967296.0", false},
        {"Ffmpeg version 8.0", false},
        {"ffmpeg  version 8.0", false},
        {"ffmpeg version 8\xff.0", false},
        {"ffmpeg version 8.0 \xff", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ffmpeg_version_supported(entry.output), entry.supported) << entry.output;
    }
}

TEST(PreparationTargetTest, LooksUpWholeKeysAndCapsVoiceInputs) {
    EXPECT_EQ(preparation_target("image:mov", 1), (PreparationTarget{"mov", true, false}));
    // 524288000 bytes is well above the voice limit, which does not apply to video.
    EXPECT_EQ(preparation_target("video:mpegvideo", 524'288'000),
              (PreparationTarget{"mpegvideo", false, false}));
    EXPECT_EQ(preparation_target("voice:wav", largest_voice_input), (PreparationTarget{"wav", false, true}));
    EXPECT_EQ(preparation_target("voice:wav", largest_voice_input + 1), std::nullopt);
    EXPECT_EQ(preparation_target("video:mov", largest_voice_input + 1),
              (PreparationTarget{"mov", false, false}));
    // "image:png" has the right shape but is not in the table; the others differ from a real key
    // in case, by a trailing character or by a missing part.
    for (const char* key :
         {"image:png", "Video:mov", "video:MOV", "video:mov ", "video", "", "voice:", "video:matroska\n"}) {
        EXPECT_EQ(preparation_target(key, 10), std::nullopt) << key;
    }
}

}  // namespace
}  // namespace zuvo::media
