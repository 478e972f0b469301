/*
 * Pins the pairing derivations to known values: the key derivation, the session id, the six-digit
 * number both people compare, the desktop code, the constant-time comparison and the text of the
 * pairing link. Inputs are built from short hex texts or counting byte runs, so an expected value
 * is either a published one or can be worked out by hand. The session id and the comparison number
 * are checked against pairing_hkdf itself, so they rest on the published cases checked first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"
#include "pairing/crypto/pairing_link.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::pairing {
namespace {

// Needs valid hex: the result is unwrapped without a check, so a mistyped constant ends the test
// instead of giving wrong bytes.
std::vector<std::uint8_t> bytes_of(std::string_view hex) {
    return text::hex_decode(hex).value();
}

// Each byte is one more than the last and wraps after 0xff: counting(0xf0, 32) runs from f0 to ff
// and goes on from 00 to 0f.
std::vector<std::uint8_t> counting(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t index = 0; index < count; ++index) {
        bytes[index] = static_cast<std::uint8_t>(first + index);
    }
    return bytes;
}

// The view borrows the vector's memory, so the vector must outlive it. The info input takes text,
// while the published cases use raw bytes.
std::string_view as_label(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// RFC 5869 cases 1 to 3; the derivation answers the first 32 bytes of each output key material.
TEST(PairingDerivationsTest, HkdfMatchesTheRfcCases) {
    const std::vector<std::uint8_t> eleven(22, 0x0b);
    const auto info_one = counting(0xf0, 10);
    // The arguments are salt, key material and info, in that order; swapping the first two gives
    // another key.
    EXPECT_EQ(text::hex_encode(pairing_hkdf(counting(0x00, 13), eleven, as_label(info_one)).bytes()),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
    const auto info_two = counting(0xb0, 80);
    EXPECT_EQ(
        text::hex_encode(pairing_hkdf(counting(0x60, 80), counting(0x00, 80), as_label(info_two)).bytes()),
        "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c");
    // Salt and info are both empty here, which must still give a defined key.
    EXPECT_EQ(text::hex_encode(pairing_hkdf({}, eleven, "").bytes()),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
}

TEST(PairingDerivationsTest, SessionIdIsTheHkdfOfTheSecretUnderZeroSalt) {
    const auto secret = counting(0x41, 32);
    const std::vector<std::uint8_t> zero_salt(32, 0);
    EXPECT_EQ(pairing_session_id(secret), pairing_hkdf(zero_salt, secret, "nostr-pair-session-id"));
}

TEST(PairingDerivationsTest, SasNumberIsTheLeadingWordModuloAMillion) {
    // Only the first four bytes count, read big-endian: 000f4240 is 1,000,000, which leaves 0, and
    // the trailing aa changes nothing.
    EXPECT_EQ(sas_number_of(bytes_of("000f4240aa")), 0u);
    // ffffffff is 4,294,967,295, and the remainder after 4,294 whole millions is 967,295.
    EXPECT_EQ(sas_number_of(bytes_of("ffffffff00")), 967295u);
    EXPECT_EQ(six_digit_text(42), "000042");
    EXPECT_EQ(six_digit_text(0), "000000");
    EXPECT_EQ(six_digit_text(999999), "999999");
    const auto shared = counting(1, 32);
    const auto secret = counting(2, 32);
    const SasDerivation sas = pairing_derive_sas(shared, secret);
    // The link's secret is the salt and the shared secret is the key material. Both sides must
    // keep this order or their numbers differ.
    EXPECT_EQ(sas.key, pairing_hkdf(secret, shared, "nostr-pair-sas-v1"));
    EXPECT_EQ(sas.number, sas_number_of(sas.key.bytes()));
}

TEST(PairingDerivationsTest, DesktopCodeDrawsAgainAboveTheLastWholeMillion) {
    // 4,294,000,000 and above would favour the codes below 967,296; the draw after them counts.
    testing::FixedRandomSource random(
        bytes_of("fff13d80"
                 "ffffffff"
                 "0000002a"));
    EXPECT_EQ(draw_desktop_code(random), 42u);
    // fff13d7f is 4,293,999,999, the highest draw that is kept, and its remainder is 999,999. One
    // more would be drawn again.
    testing::FixedRandomSource last_whole(bytes_of("fff13d7f"));
    EXPECT_EQ(draw_desktop_code(last_whole), 999999u);
    // A source that reports failure must give no code at all, not one made from whatever the
    // buffer holds.
    testing::FixedRandomSource broken({0}, false);
    EXPECT_EQ(draw_desktop_code(broken), std::nullopt);
}

TEST(PairingDerivationsTest, ConstantTimeComparisonNeedsEqualLengths) {
    const auto code = bytes_of("313233");
    EXPECT_TRUE(equal_in_constant_time(code, bytes_of("313233")));
    EXPECT_FALSE(equal_in_constant_time(code, bytes_of("313234")));
    EXPECT_FALSE(equal_in_constant_time(code, bytes_of("31323334")));
    EXPECT_TRUE(equal_in_constant_time({}, {}));
}

TEST(PairingDerivationsTest, LinkEscapesEveryByteButLettersAndDigits) {
    PairingLink link;
    link.relays = {"wss://relay.zuvo.test:443/pair-1?x=Y"};
    // Only the last key byte is set, so the link must show 62 zeros before ab. This catches a key
    // written in reverse or without its leading zeros.
    link.public_key[31] = 0xab;
    link.secret = SecretBytes(counting(0xf0, 32));
    EXPECT_EQ(pairing_link_uri(link),
              "nostrpair://" + std::string(62, '0') + "ab?secret=" + text::hex_encode(counting(0xf0, 32)) +
                  "&relay=wss%3A%2F%2Frelay%2Ezuvo%2Etest%3A443%2Fpair%2D1%3Fx%3DY&v=1");
}

}  // namespace
}  // namespace zuvo::pairing
