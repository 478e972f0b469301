/*
 * Fixes what two input checks accept: the decimal parser and the transfer id test. The parser
 * returns an empty optional on refusal, so a parsed 0 stays distinct from a failure.
 */
#include "core/text/decimal_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text/transfer_id.hpp"

namespace zuvo::text {
namespace {

TEST(PlainDecimal, AcceptsDigitsWithOneOptionalPlusWithinTheMaximum) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> value;
    };
    // The two values past 18446744073709551615 check that overflow is refused rather than wrapped;
    // leading zeros are allowed.
    const Case cases[] = {
        {"0", 0},
        {"+0", 0},
        {"0007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(parse_plain_decimal(entry.text), entry.value) << entry.text;
    }
    // The second argument is an inclusive maximum.
    EXPECT_EQ(parse_plain_decimal("4294967295", UINT32_MAX), UINT32_MAX);
    EXPECT_EQ(parse_plain_decimal("4294967296", UINT32_MAX), std::nullopt);
}

TEST(TransferId, AllowsOneToSixtyFourLettersDigitsAndDashes) {
    EXPECT_TRUE(is_transfer_id("a"));
    EXPECT_TRUE(is_transfer_id("Upload-09-zZ"));
    EXPECT_TRUE(is_transfer_id(std::string(64, 'x')));
    EXPECT_FALSE(is_transfer_id(std::string(65, 'x')));
    EXPECT_FALSE(is_transfer_id(""));
    // "é" is a letter but not an ASCII one, and its UTF-8 bytes are outside the set.
    for (const char* refused : {"a_b", "a b", "a.b", "é", "a\tb"}) {
        EXPECT_FALSE(is_transfer_id(refused)) << refused;
    }
}

}  // namespace
}  // namespace zuvo::text
