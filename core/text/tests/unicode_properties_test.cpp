/*
 * Samples the character property tests, then the functions that trim, lower-case and decode whole
 * UTF-8 texts. The properties take single code points. The text functions take bytes and must cope
 * with ill-formed ones, by keeping or by replacing them.
 */
#include "core/text/unicode_properties.hpp"

#include <gtest/gtest.h>

#include "core/text/white_space.hpp"

namespace zuvo::text {
namespace {

TEST(UnicodeProperties, FollowTheCharacterTables) {
    for (const char32_t space : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                                 U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(space)) << static_cast<unsigned>(space);
    }
    for (const char32_t other : {U'\u200B', U'\uFEFF', U'a', U'\u180E'}) {
        EXPECT_FALSE(is_white_space(other)) << static_cast<unsigned>(other);
    }
    EXPECT_TRUE(is_punctuation(U'\u3002'));
    EXPECT_TRUE(is_punctuation(U'_'));
    EXPECT_FALSE(is_punctuation(U'+'));  // a math symbol
    EXPECT_TRUE(is_letter_or_mark(U'\u0915'));
    EXPECT_TRUE(is_letter_or_mark(U'\u0301'));
    EXPECT_FALSE(is_letter_or_mark(U'7'));
    EXPECT_TRUE(is_extended_pictographic(U'\U0001F600'));
    EXPECT_TRUE(is_extended_pictographic(U'\u00A9'));
    EXPECT_FALSE(is_extended_pictographic(U'\U0001F3FB'));  // a skin tone modifier
    // Neither is a code point: 0x110000 is one past the last, and 0xD800 is a surrogate.
    EXPECT_FALSE(is_white_space(0x110000));
    EXPECT_FALSE(is_letter_or_mark(0xD800));
}

TEST(UnicodeProperties, TrimAndLowerCaseWholeCharacters) {
    // U+3000, a tab and a space go from the front, U+0085 and U+2028 from the back; the space
    // between the words stays.
    EXPECT_EQ(trim_unicode_white_space("\xE3\x80\x80\t a b\xC2\x85\xE2\x80\xA8"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B"
                                       "a"),
              "\xE2\x80\x8B"
              "a");
    // Trimming keeps the stray byte as it is, whereas lowercase_full below turns it into U+FFFD.
    EXPECT_EQ(trim_unicode_white_space(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode_white_space("  "), "");
    // U+0130 maps to two characters, i and a combining dot above.
    EXPECT_EQ(lowercase_full("\xC4\xB0STANBUL"), "i\xCC\x87stanbul");
    EXPECT_EQ(lowercase_full("\xC3\x84\xC3\x96"), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(lowercase_full("A\xFF"), "a\xEF\xBF\xBD");
    // The last 0x80 is a continuation byte with no lead, hence the final U+FFFD.
    EXPECT_EQ(decode_code_points("a\xC3\xA9\xF0\x9F\x98\x80\x80"), U"a\u00E9\U0001F600\uFFFD");
}

}  // namespace
}  // namespace zuvo::text
