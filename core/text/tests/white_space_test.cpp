#include "core/text/white_space.hpp"

#include <gtest/gtest.h>

#include "core/text/utf8.hpp"

namespace zuvo::text {
namespace {

TEST(WhiteSpace, BlankTextsHoldOnlyUnicodeWhiteSpace) {
    EXPECT_TRUE(is_blank_text(""));
    EXPECT_TRUE(is_blank_text(" \t\n\u00a0\u3000\u2028\u0085"));
    EXPECT_FALSE(is_blank_text(" x "));
    EXPECT_FALSE(is_blank_text("\u200b"));  // a zero-width space is not white space
    EXPECT_FALSE(is_blank_text(" \xff "));  // nor is a byte that is not UTF-8
}

TEST(WhiteSpace, LossyDecodingReplacesEachStrayByte) {
    EXPECT_EQ(decode_utf8_lossy("a\u00e9\U0001F600"), U"a\u00e9\U0001F600");
    EXPECT_EQ(decode_utf8_lossy("G\xffT\xc3"), U"G\uFFFDT\uFFFD");
    EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");  // a surrogate
}

}  // namespace
}  // namespace zuvo::text
