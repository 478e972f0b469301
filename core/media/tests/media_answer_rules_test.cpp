/*
 * Pins down how two relay headers are read: which Content-Type labels are shown inline, and which
 * Content-Range texts give numbers. Both tests run literal inputs through the functions, with near
 * misses beside the accepted forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/media/media_content_range.hpp"
#include "core/media/media_response_type.hpp"

namespace zuvo::media {
namespace {

// The refused rows stop at different steps: "image/png\x01" at the visible character check,
// "image/" at the MIME check, and "imagery/png", a valid type, at the prefix, which includes the
// slash.
TEST(MediaResponseTypeTest, OnlyImagesButSvgVideoAndAudioAreShownInline) {
    const struct {
        std::optional<std::string> relay_type;
        std::string announced;
        bool attachment;
    } cases[] = {
        {"Image/PNG; charset=binary", "image/png", false},
        {" \tvideo/mp4\t ", "video/mp4", false},
        {"audio/ogg", "audio/ogg", false},
        {"image/svg+xml", "application/octet-stream", true},
        {"text/html", "application/octet-stream", true},
        {"application/pdf", "application/octet-stream", true},
        {"image/", "application/octet-stream", true},
        {std::nullopt, "application/octet-stream", true},
        {"", "application/octet-stream", true},
        {"image/png\x01", "application/octet-stream", true},
        {"image/p\xC3\xA9ng", "application/octet-stream", true},
        {"imagery/png", "application/octet-stream", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.relay_type.value_or("<none>"));
        // A missing header is handed on as nullopt, apart from an empty label, so both cases are
        // exercised. The view points into the cases array, which outlives the call.
        const auto given =
            entry.relay_type ? std::optional<std::string_view>(*entry.relay_type) : std::nullopt;
        EXPECT_EQ(media_response_type(given), (MediaResponseType{entry.announced, entry.attachment}));
    }
}

TEST(MediaContentRangeTest, ReadsThreePlainNumbersAndNothingElse) {
    EXPECT_EQ(parse_media_content_range("bytes 0-1048575/5243201"),
              (MediaContentRange{0, 1'048'575, 5'243'201}));
    // Each number may carry one plus sign, which does not change its value.
    EXPECT_EQ(parse_media_content_range("bytes +7-+9/+10"), (MediaContentRange{7, 9, 10}));
    // No check relates the numbers; the caller judges them.
    EXPECT_EQ(parse_media_content_range("bytes 9-3/1"), (MediaContentRange{9, 3, 1}));
    // This is 2^64 - 1, the largest number that fits; the list below holds the next one, ending in
    // 616, as an overflow.
    EXPECT_EQ(parse_media_content_range("bytes 0-18446744073709551615/18446744073709551615"),
              (MediaContentRange{0, UINT64_MAX, UINT64_MAX}));
    for (const std::string_view refused :
         {"Bytes 0-1/2", "bytes=0-1/2", "bytes  0-1/2", "bytes 0-1/*", "bytes */2", "bytes 0-/2",
          "bytes -1/2", "bytes +-1/2", "bytes 0-1/", "bytes 0-1", "bytes 0-18446744073709551616/1",
          "bytes 0 -1/2", "bytes 0-1/2 ", "bytes 0--1/2"}) {
        EXPECT_EQ(parse_media_content_range(refused), std::nullopt) << refused;
    }
}

}  // namespace
}  // namespace zuvo::media
