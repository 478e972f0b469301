/*
 * Checks the bech32 codec at two levels: whole strings with prefix, separator and checksum, and
 * the regrouping of 8-bit bytes into the 5-bit values those strings carry. Valid strings are
 * decoded and encoded again, so a slip in either direction shows. Encoding and decoding both apply
 * a default length limit, and a longer record needs the larger limit in both calls.
 */
#include "core/text/bech32.hpp"

#include <gtest/gtest.h>

namespace zuvo::text {
namespace {

TEST(Bech32, AcceptsTheValidChecksumsAndReencodesThem) {
    const std::string_view valid[] = {
        "A12UEL5L",
        "a12uel5l",
        "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
        "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
        "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
        "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
        "?1ezyfcl",
    };
    for (std::string_view text : valid) {
        const auto parts = bech32_decode(text);
        ASSERT_TRUE(parts.has_value()) << text << ": " << parts.error();
        // Decoding accepts text all in capitals, but encoding writes small letters, so "A12UEL5L"
        // has to come back as "a12uel5l". The cast keeps std::tolower from receiving a negative
        // value, which would be undefined.
        std::string lower(text);
        for (char& character : lower) {
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
        EXPECT_EQ(bech32_encode(parts->human_readable_part, parts->values).value(), lower);
    }
}

TEST(Bech32, RefusesTheInvalidStrings) {
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: \x201 would be read as one oversized character.
    const std::string_view invalid[] = {
        "\x20"
        "1nwldj5",  // character out of range in the human-readable part
        "\x7f"
        "1axkwrx",
        "\x80"
        "1eym55h",
        "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx",
        "pzry9x0s0muk",   // no separator
        "1pzry9x0s0muk",  // empty human-readable part
        "x1b4n0q5v",      // invalid data character
        "li1dgmt3",       // checksum too short
        "de1lg7wt\xff",   // invalid character in the checksum
        "A1G7SGD8",       // checksum made over the uppercase human-readable part
        "10a06t8",        // empty human-readable part
        "1qzzfhee",
        "A12uEL5L",                                       // mixed case
        "A1LQFN3A",                                       // a valid bech32m checksum
        "abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx",  // a valid bech32m checksum
    };
    for (std::string_view text : invalid) {
        EXPECT_FALSE(bech32_decode(text).has_value()) << text;
    }
}

TEST(Bech32, LengthLimitCanBeRaisedForLongRecords) {
    // 8 characters of prefix, 1 separator, 100 values and 6 of checksum make 115.
    const std::vector<std::uint8_t> values(100, 7);
    EXPECT_FALSE(bech32_encode("nprofile", values).has_value());
    const std::string text = bech32_encode("nprofile", values, 5000).value();
    EXPECT_FALSE(bech32_decode(text).has_value());
    EXPECT_EQ(bech32_decode(text, 5000).value().values, values);
}

TEST(Bech32, RegroupsBitsAndChecksThePadding) {
    const std::vector<std::uint8_t> bytes{0xff, 0x00, 0xa5};
    const std::vector<std::uint8_t> values = bytes_to_bech32_values(bytes);
    // The 24 bits split as 11111 11100 00000 01010 0101, and one zero bit fills the last group to
    // 01010, which is 10.
    EXPECT_EQ(values, (std::vector<std::uint8_t>{31, 28, 0, 10, 10}));
    EXPECT_EQ(bech32_values_to_bytes(values, TrailingBits::MustBeZero).value(), bytes);

    std::vector<std::uint8_t> dirty = values;
    // Sets that one filler bit, turning 10 into 11; the strict mode refuses it and the other drops
    // it.
    dirty.back() |= 1;
    EXPECT_FALSE(bech32_values_to_bytes(dirty, TrailingBits::MustBeZero).has_value());
    EXPECT_EQ(bech32_values_to_bytes(dirty, TrailingBits::Ignored).value(), bytes);

    // Five spare bits would be a whole value of padding.
    EXPECT_FALSE(bech32_values_to_bytes(std::vector<std::uint8_t>{0}, TrailingBits::Ignored).has_value());
}

}  // namespace
}  // namespace zuvo::text
