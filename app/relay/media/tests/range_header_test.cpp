/*
 * Runs a table of header texts through parse_range_header and compares each result with the byte
 * range it should give, or with nullopt where the text must be refused as a whole.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/relay/media/range_header.hpp"

namespace zuvo::app::relay::media {
namespace {

TEST(RangeHeader, ReadsOneRangeOfBytes) {
    // Both ends count, so 7-7 is one byte and 9-8 is refused. 18446744073709551615 is the largest
    // 64-bit value; one more is refused, not wrapped to 0.
    const std::pair<const char*, std::optional<ByteRange>> cases[] = {
        {"bytes=5-", ByteRangeFrom{5}},
        {"bytes=7-7", ByteRangeSpan{7, 7}},
        {"bytes=0-1048575", ByteRangeSpan{0, 1048575}},
        {"bytes=-0", ByteRangeSuffix{0}},
        {"bytes=-500", ByteRangeSuffix{500}},
        {"bytes=18446744073709551615-", ByteRangeFrom{18446744073709551615ULL}},
        {"bytes=18446744073709551616-", std::nullopt},
        {"bytes=9-8", std::nullopt},
        {"bytes=-", std::nullopt},
        {"bytes=1-2,4-5", std::nullopt},
        {"Bytes=1-2", std::nullopt},
        {"bytes= 1-2", std::nullopt},
        {"bytes=+1-2", std::nullopt},
        {"bytes=12", std::nullopt},
        {"items=1-2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(parse_range_header(header), expected) << header;
    }
}
}  // namespace
}  // namespace zuvo::app::relay::media
