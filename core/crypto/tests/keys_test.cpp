/*
 * Checks that secret keys, public keys and their hexadecimal, nsec and npub texts convert into
 * each other, and that key generation copes with bad draws. The tests feed fixed texts or a
 * scripted random source to the functions and compare the result with a known value, or the error
 * with the library's own text constant. Encoding and decoding are each held against fixed texts,
 * so two mistakes that cancel out in a round trip would still show.
 */
#include "core/crypto/keys.hpp"

#include <gtest/gtest.h>

#include "core/crypto/nip19.hpp"
#include "core/text/hex.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::crypto {
namespace {

using zuvo::testing::secret_from_hex;

// Valid secret scalars run from 1 to this number minus one, so it is the smallest value refused
// for being too large.
constexpr std::string_view group_order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// Joins pieces without operator+, whose inlined copies g++ 12 misreads as out of bounds.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

TEST(Keys, DerivesTheXOnlyPublicKeyAndRefusesInvalidScalars) {
    EXPECT_EQ(public_key_hex(
                  secret_from_hex("0000000000000000000000000000000000000000000000000000000000000003").bytes())
                  .value(),
              "f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9");
    // Both ends of the range are covered: zero, the order itself and a value above it. "00" is a
    // single byte and fails by its length.
    const std::string_view refused[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        group_order,
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "00",
    };
    for (std::string_view hex : refused) {
        EXPECT_EQ(public_key_hex(secret_from_hex(hex).bytes()).error(), invalid_secret_key_text) << hex;
    }
}

TEST(Keys, ReadsSecretKeysOfExactlySixtyFourHexDigits) {
    // Upper-case digits are accepted, but encoding the parsed bytes again gives lower case.
    const std::string upper = "67DEA2ED018072D675F5415ECFAED7D2597555E202D85B3D65EA4E58D2D92FFA";
    EXPECT_EQ(text::hex_encode(parse_secret_key_hex(upper).value().bytes()),
              "67d3c9d11118bf9c15eb5a18290db7239a217fd28552cd2de8a8a0332cdef733");
    // In turn 63 digits, 65 digits, a letter outside hexadecimal, and a two-byte character. The
    // last two texts are still 64 bytes long, so a check of the length alone would let them
    // through.
    const std::string refused[] = {upper.substr(1), upper + "0", upper.substr(0, 62) + "g0",
                                   upper.substr(0, 62) + "\xc3\xa9"};
    for (const std::string& text : refused) {
        EXPECT_EQ(parse_secret_key_hex(text).error(), invalid_secret_key_text) << text;
    }
}

TEST(Keys, GeneratesKeyPairsAndRedrawsInvalidScalars) {
    // The first draw is the group order (invalid), the second is 1.
    std::vector<std::uint8_t> draws = text::hex_decode(group_order).value();
    // The order fills the first 32 bytes. Growing to 64 adds 32 zero bytes, and setting the last
    // one to 1 makes the second half the big-endian number 1.
    draws.resize(64, 0);
    draws.back() = 1;
    testing::FixedRandomSource random(draws);
    const KeyPairTexts keys = generate_key_pair_texts(random).value();
    EXPECT_EQ(keys.secret_key_text.view(),
              "0000000000000000000000000000000000000000000000000000000000000001");
    // With the scalar 1 the public key is the x coordinate of the curve's generator point.
    EXPECT_EQ(keys.public_key_text, "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");

    // A source that reports failure and one that offers only a zero byte must end in the same
    // error, so redrawing may not go on forever.
    testing::FixedRandomSource broken({1}, false);
    EXPECT_EQ(generate_key_pair_texts(broken).error(), random_source_failed_text);
    testing::FixedRandomSource zeros({0});
    EXPECT_EQ(generate_key_pair_texts(zeros).error(), random_source_failed_text);
}

TEST(Keys, ReadsPublicKeyTextsOnTheCurveOnly) {
    const std::string_view key = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
    EXPECT_EQ(text::hex_encode(parse_public_key_hex(key).value()), key);
    // x = 5 has no point on secp256k1; the field size itself is not a coordinate.
    EXPECT_FALSE(parse_public_key_hex("0000000000000000000000000000000000000000000000000000000000000005"));
    EXPECT_FALSE(parse_public_key_hex("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f"));
    EXPECT_FALSE(parse_public_key_hex(key.substr(2)));
}

constexpr std::string_view known_nsec = "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5";
constexpr std::string_view known_secret = "67d3c9d11118bf9c15eb5a18290db7239a217fd28552cd2de8a8a0332cdef733";

TEST(Nip19, EncodesAndDecodesTheKnownNsecAndNpub) {
    EXPECT_EQ(encode_nsec(secret_from_hex(known_secret).bytes()).value().view(), known_nsec);
    EXPECT_EQ(text::hex_encode(parse_nsec(known_nsec).value().bytes()), known_secret);

    const PublicKey public_key =
        parse_public_key_hex("7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e").value();
    const std::string npub = "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg";
    EXPECT_EQ(encode_npub(public_key), npub);
    EXPECT_EQ(parse_npub(npub).value(), public_key);
    // A secret key text has a valid checksum of its own, so only the prefix keeps it from being
    // read as a public key. The next case changes just the last character, from g to h, which
    // breaks the checksum.
    EXPECT_FALSE(parse_npub(std::string(known_nsec)).has_value());
    EXPECT_FALSE(parse_npub(npub.substr(0, npub.size() - 1) + "h").has_value());
}

TEST(Nip19, NsecReadingAcceptsOnlyTheExactForm) {
    std::string upper(known_nsec);
    // Bech32 allows a text wholly in upper case, but not a mixture. The cast to unsigned char is
    // needed because std::toupper is undefined for negative values other than EOF.
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // White space around the text is dropped, including Unicode spaces such as U+3000, U+00A0 and
    // U+2029.
    const std::string accepted[] = {
        joined({known_nsec, "\n"}),
        joined({"  \t", known_nsec, "\r\n"}),
        joined({"\u3000", known_nsec, "\u00a0\u2029"}),
        upper,
    };
    for (const std::string& text : accepted) {
        EXPECT_EQ(text::hex_encode(parse_nsec(text).value().bytes()), known_secret) << text;
    }

    // The encoder is expected to write these two keys although neither is a valid scalar. Their
    // checksums are therefore right, and the refusal below has to come from the scalar check in
    // parse_nsec.
    const std::string zero_key(encode_nsec(SecretBytes(32).bytes()).value().view());
    const std::string order_key(encode_nsec(secret_from_hex(group_order).bytes()).value().view());
    const std::string refused[] = {
        joined({"NSEC1", known_nsec.substr(5)}),                            // mixed case
        "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laq9009uk",  // bech32m checksum
        "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe6",  // wrong checksum
        std::string(known_nsec.substr(1)),                                  // too short
        joined({known_nsec, "q"}),                                          // too long
        joined({"\xff", known_nsec}),                                       // not UTF-8
        joined({known_nsec, "\xe3\x80"}),                                   // cut-off white space
        joined({"\u200b", known_nsec}),                                     // not white space
        std::string(known_secret),                                          // hexadecimal key
        "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg",  // other prefix
        zero_key,
        order_key,
        "",
    };
    // Whatever the cause, the caller gets the same error text.
    for (const std::string& text : refused) {
        EXPECT_EQ(parse_nsec(text).error(), invalid_nsec_text) << text;
    }
    // Padding bits after the last whole byte are ignored.
    EXPECT_EQ(
        text::hex_encode(
            parse_nsec("nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9lapd9tuyx").value().bytes()),
        known_secret);
}

}  // namespace
}  // namespace zuvo::crypto
