#include "core/text/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST(UnicodeWhiteSpace, TrimsEveryWhiteSpaceCharacterAtBothEndsOnly) {
    struct Case {
        std::string given;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        // No-break space, line separator, ideographic space, next line around a word.
        {"\u00a0\u2028word\u3000\u0085", "word"},
        {"\u00a0inner\u00a0space\u00a0", "inner\u00a0space"},
        // Zero-width space and the byte-order mark are not white space.
        {"\u200bkeep\ufeff", "\u200bkeep\ufeff"},
        // Malformed bytes are kept as they are.
        {" \xff ", "\xff"},
        {"\xc2 ", "\xc2"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(trim_unicode_white_space(entry.given), entry.trimmed) << entry.given;
    }
}

TEST(WhiteSpace, CollapsesRunsIntoSingleSpacesBetweenWords) {
    EXPECT_EQ(collapse_white_space("  a \t\xE3\x80\x80 b  c "), "a b c");
    EXPECT_EQ(collapse_white_space("a-b"), "a-b");
    EXPECT_EQ(collapse_white_space(" \n "), "");
}

}  // namespace
}  // namespace zuvo::text
