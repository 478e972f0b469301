#include <gtest/gtest.h>

#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::text {
namespace {

TEST(Utf8Measures, BlankMeansOnlyUnicodeWhiteSpace) {
    EXPECT_TRUE(is_blank_text(""));
    EXPECT_TRUE(is_blank_text(" \t\n\u00a0\u3000\u2028"));
    EXPECT_FALSE(is_blank_text(" x "));
    EXPECT_FALSE(is_blank_text("\u200b"));  // a zero-width space is not white space
    EXPECT_FALSE(is_blank_text(" \xff "));
}

TEST(Utf8Measures, ScalarCountCountsCharactersNotBytes) {
    EXPECT_EQ(scalar_count(""), 0u);
    EXPECT_EQ(scalar_count("a\u00e9\u20ac\U0001F600"), 4u);
}

}  // namespace
}  // namespace zuvo::text
