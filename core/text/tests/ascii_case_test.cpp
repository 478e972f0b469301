#include <gtest/gtest.h>

#include "core/text/ascii_case.hpp"

namespace zuvo::text {
namespace {

TEST(AsciiCaseTest, OnlyAsciiLettersMatchAcrossCase) {
    EXPECT_TRUE(equals_ignoring_ascii_case("Content-Range", "content-range"));
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equals_ignoring_ascii_case("range", "ranges"));
    // '@' and '`' sit beside the letters; they are not letters of another case.
    EXPECT_FALSE(equals_ignoring_ascii_case("@", "`"));
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
}

TEST(AsciiCaseTest, LoweringTouchesOnlyAsciiCapitals) {
    EXPECT_EQ(lowercase_ascii("X-Content-Type-Options"), "x-content-type-options");
    EXPECT_EQ(lowercase_ascii("@[`{\xC3\x89"), "@[`{\xC3\x89");
}

}  // namespace
}  // namespace zuvo::text
