/*
 * Checks the blank test, the character count and the repair of ill-formed UTF-8, each on short
 * texts with known answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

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

TEST(Utf8Measures, EachMaximalIllFormedSubpartBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    // A cut-off sequence that began correctly, such as E2 82, becomes one replacement. In ED A0 80
    // the second byte is already outside what ED allows (80 to 9F), so no two bytes belong
    // together and each of the three is replaced.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE2\x82"
         "b",
         r + "b"},
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\xF0\x9F", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xE0\x80\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xC0\xAF", r + r},
        {"\x80\x80", r + r},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(replace_invalid_utf8(bytes), text) << bytes;
    }
}

}  // namespace
}  // namespace zuvo::text
