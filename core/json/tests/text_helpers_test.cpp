/*
 * Checks the text helpers and the order-then-id comparison of JSON objects against fixed inputs
 * and expected results. The tests share no state and can run in any order. Non-ASCII input is
 * spelled as byte escapes, so the exact UTF-8 sequence under test is visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json/order_then_id.hpp"
#include "core/text/hex_digits.hpp"
#include "core/text/percent_encoding.hpp"
#include "core/text/utf8.hpp"

namespace {

namespace text = zuvo::text;

TEST(TextHelpersTest, Utf8ValidationAndUtf16Length) {
    // One character of each UTF-8 length, from one byte to four.
    EXPECT_TRUE(text::is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // In order: a lone continuation byte, a cut-off lead, overlong forms of two and three bytes, a
    // surrogate, a point above U+10FFFF, a five-byte form and a byte UTF-8 has no use for.
    for (const std::string bad : {"\x80", "\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"}) {
        EXPECT_FALSE(text::is_valid_utf8(bad)) << bad;
    }
    // The first three characters take one unit each and the last a surrogate pair: 1 + 1 + 1 + 2 =
    // 5.
    EXPECT_EQ(text::utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
}

TEST(TextHelpersTest, Utf16OrderDiffersFromByteOrderAboveTheBasicPlane) {
    EXPECT_EQ(text::compare_utf16("", "a"), std::strong_ordering::less);
    EXPECT_EQ(text::compare_utf16("ab", "a"), std::strong_ordering::greater);
    EXPECT_EQ(text::compare_utf16("a\xC3\xA9", "a\xC3\xA9"), std::strong_ordering::equal);
    // U+10000 against U+FF5E: above in bytes, below in UTF-16 units.
    EXPECT_EQ(text::compare_utf16("\xF0\x90\x80\x80", "\xEF\xBD\x9E"), std::strong_ordering::less);
    EXPECT_EQ(text::compare_utf16("\xEF\xBD\x9E", "\xF0\x90\x80\x80"), std::strong_ordering::greater);
    // Both share the high surrogate D800, so the low ones decide: DC00 against DC01.
    EXPECT_EQ(text::compare_utf16("\xF0\x90\x80\x80", "\xF0\x90\x80\x81"), std::strong_ordering::less);
}

TEST(TextHelpersTest, Utf16OrderOfMalformedTextReadsNothingPastTheEnd) {
    // Each lead is the last byte of its own heap block, so a read past it is a sanitizer's fault.
    for (const std::string_view lead : {"\xF0", "\xE2\x82", "\xC3", "\x80", "\xF0\x90\x80"}) {
        const std::vector<char> left_bytes(lead.begin(), lead.end());
        const std::vector<char> right_bytes(lead.begin(), lead.end());
        const std::string_view left(left_bytes.data(), left_bytes.size());
        const std::string_view right(right_bytes.data(), right_bytes.size());
        EXPECT_EQ(text::compare_utf16(left, right), std::strong_ordering::equal);
        // A malformed byte compares as U+FFFD: above any other character of the basic plane.
        EXPECT_EQ(text::compare_utf16(left, "\xEF\xBF\xBC"), std::strong_ordering::greater);
    }
}

TEST(TextHelpersTest, OrderThenId) {
    const auto object = [](std::string_view text) { return nlohmann::json::parse(text); };
    const auto before = [&](std::string_view a, std::string_view b) {
        return zuvo::json::compare_order_then_id(object(a), object(b));
    };
    // A missing order sorts ahead of even a negative one, whatever the ids are.
    EXPECT_TRUE(before(R"({"id":"z"})", R"({"order":-5,"id":"a"})"));
    EXPECT_FALSE(before(R"({"order":-5,"id":"a"})", R"({"id":"z"})"));
    // 1.0 is not taken as the number 1, which would sort after 0; the same holds for 2^64 - 1
    // below.
    EXPECT_TRUE(before(R"({"order":1.0,"id":"a"})", R"({"order":0,"id":"b"})"));
    EXPECT_TRUE(before(R"({"order":18446744073709551615,"id":"a"})", R"({"order":0})"));
    EXPECT_TRUE(before(R"({"order":2,"id":"a"})", R"({"order":2,"id":"b"})"));
    // Equal objects are not before each other, as a strict ordering for sorting requires.
    EXPECT_FALSE(before(R"({"order":2,"id":"b"})", R"({"order":2,"id":"b"})"));
    EXPECT_TRUE(before(R"({"order":1,"id":"z"})", R"({"order":2,"id":"a"})"));
    // An id that is not a string sorts ahead of one that is.
    EXPECT_TRUE(before(R"({"id":7})", R"({"id":"a"})"));
    EXPECT_FALSE(before(R"({"id":"a"})", R"({"id":7})"));
}

TEST(TextHelpersTest, PercentEncodeKitText) {
    EXPECT_EQ(text::percent_encode_kit_text("a b:c\xC3\xA9"), "a%20b%3Ac%C3%A9");
    EXPECT_EQ(text::percent_encode_kit_text("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
    EXPECT_EQ(text::percent_encode_kit_text(""), "");
}

TEST(TextHelpersTest, KeepHexDigits) {
    // The limit counts digits kept, not characters read: the eighth is "f", so "12" is dropped.
    // Letter case stays as it was.
    EXPECT_EQ(text::keep_hex_digits("-aB:c9Z-d0Ef12", 8), "aBc9d0Ef");
    EXPECT_EQ(text::keep_hex_digits("abc", 8), "abc");
    EXPECT_EQ(text::keep_hex_digits("abc", 0), "");
}

}  // namespace
