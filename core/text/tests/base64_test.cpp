/*
 * Holds the encoder and the decoder to each other and to fixed texts, for both alphabets and both
 * padding modes. Known pairs are checked in both directions, then inputs the decoder must refuse,
 * and last a round trip over growing byte strings. Decoding returns either the bytes or an error
 * text, so the tests take `.value()` where success is expected and `has_value()` or `.error()`
 * where it is not.
 */
#include "core/text/base64.hpp"

#include <gtest/gtest.h>

namespace zuvo::text {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string_view plain;
        std::string_view padded;
        std::string_view unpadded;
    };
    // Lengths 0 to 6 cover each remainder modulo 3: one byte left over gives two characters and
    // "==", two bytes give three characters and "=", none gives no padding.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const Case& item : cases) {
        const std::vector<std::uint8_t> plain = bytes_of(item.plain);
        EXPECT_EQ(base64_encode(plain), item.padded);
        EXPECT_EQ(base64_encode(plain, Base64Alphabet::Standard, Base64Padding::Unpadded), item.unpadded);
        EXPECT_EQ(base64_decode(item.padded).value(), plain) << item.padded;
        EXPECT_EQ(base64_decode(item.unpadded, Base64Alphabet::Standard, Base64Padding::Unpadded).value(),
                  plain)
            << item.unpadded;
    }
}

TEST(Base64, UrlSafeAlphabetSwapsTheLastTwoCharacters) {
    // In bits 11111011 11111111 10111111, which regroup in sixes as 62, 63, 62, 63, so the output
    // holds nothing but the two characters in which the alphabets differ.
    const std::vector<std::uint8_t> bytes{0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64_encode(bytes), "+/+/");
    EXPECT_EQ(base64_encode(bytes, Base64Alphabet::UrlSafe), "-_-_");
    EXPECT_EQ(base64_decode("-_-_", Base64Alphabet::UrlSafe).value(), bytes);
    EXPECT_FALSE(base64_decode("-_-_").has_value());
    EXPECT_FALSE(base64_decode("+/+/", Base64Alphabet::UrlSafe).has_value());
}

TEST(Base64, StrictDecodingRefusesEveryOtherForm) {
    struct Case {
        std::string_view text;
        Base64Padding padding;
    };
    const Case refused[] = {
        {"Zg", Base64Padding::Padded},        // padding missing
        {"Zg=", Base64Padding::Padded},       // padding short
        {"Zg===", Base64Padding::Padded},     // too much padding
        {"Z===", Base64Padding::Padded},      // one character cannot hold a byte
        {"Zm=v", Base64Padding::Padded},      // padding inside
        {"Zh==", Base64Padding::Padded},      // unused bits set
        {"Zm9=", Base64Padding::Padded},      // unused bits set
        {"Zm9v\n", Base64Padding::Padded},    // white space
        {" Zm9v", Base64Padding::Padded},     // white space
        {"Zm9v#A==", Base64Padding::Padded},  // outside the alphabet
        {"Zg==", Base64Padding::Unpadded},    // padding where none belongs
        {"Zm9vY", Base64Padding::Unpadded},   // one character left over
        {"Zh", Base64Padding::Unpadded},      // unused bits set
    };
    for (const Case& item : refused) {
        EXPECT_FALSE(base64_decode(item.text, Base64Alphabet::Standard, item.padding).has_value())
            << item.text;
    }
    // Length and padding are right here, so the character alone is at fault; offsets count from 0.
    EXPECT_EQ(base64_decode("#Zg=").error(), "Invalid base64 character at offset 0");
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    std::vector<std::uint8_t> bytes;
    for (int length = 0; length < 300; ++length) {
        for (Base64Alphabet alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
            for (Base64Padding padding : {Base64Padding::Padded, Base64Padding::Unpadded}) {
                const std::string text = base64_encode(bytes, alphabet, padding);
                ASSERT_LE(bytes.size(), base64_decoded_capacity(text.size()));
                ASSERT_EQ(base64_decode(text, alphabet, padding).value(), bytes) << text;
            }
        }
        // Appended after the checks, so the empty input is tested first. The step 37 is odd, so
        // 256 successive values modulo 256 all differ, and the longer inputs hold every byte
        // value.
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
    }
}

}  // namespace
}  // namespace zuvo::text
