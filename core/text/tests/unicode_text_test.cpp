#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode_text.hpp"

namespace {

using namespace zuvo::text;

TEST(UnicodeText, BlankMeansOnlyWhiteSpaceCharacters) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(
        " \t\n\x0B\f\r\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xAF\xE3\x80\x80"));
    EXPECT_FALSE(is_blank(" a "));
    // U+200B ZERO WIDTH SPACE and U+180E are not White_Space.
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
    EXPECT_FALSE(is_blank("\xE1\xA0\x8E"));
}

TEST(UnicodeText, LowerCaseMappingIsFullAndCollapsingKeepsWords) {
    EXPECT_EQ(to_lower_full("Coding AGENTS"), "coding agents");
    // U+0130 maps to "i" followed by U+0307 under the full mapping.
    EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");
    EXPECT_EQ(to_lower_full("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");
    EXPECT_EQ(collapse_white_space("  a \t\xE3\x80\x80 b  c "), "a b c");
    EXPECT_EQ(collapse_white_space("a-b"), "a-b");
    EXPECT_EQ(collapse_white_space(" \n "), "");
}

}  // namespace
