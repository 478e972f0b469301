/*
 * Checks that hex is written in small letters but read in either case, and that odd lengths and
 * other characters are refused.
 */
#include "core/text/hex.hpp"

#include <gtest/gtest.h>

namespace zuvo::text {
namespace {

TEST(Hex, RoundTripsAndRefusesMalformedText) {
    const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0x80, 0xff};
    EXPECT_EQ(hex_encode(bytes), "007f80ff");
    EXPECT_EQ(hex_decode("007F80fF").value(), bytes);
    EXPECT_FALSE(hex_decode("abc").has_value());
    EXPECT_FALSE(hex_decode("zz").has_value());
    // The second argument counts characters, not bytes.
    EXPECT_TRUE(is_lower_hex("00ff", 4));
    EXPECT_FALSE(is_lower_hex("00FF", 4));
    EXPECT_FALSE(is_lower_hex("00ff", 6));
}

}  // namespace
}  // namespace zuvo::text
