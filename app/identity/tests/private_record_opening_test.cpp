/*
 * Checks that an encrypted record opens only if it is a canonical base64, version 2 NIP-44 payload
 * with a valid MAC and UTF-8 plaintext, and checks the form of read-state tags. Payloads are
 * sealed to the test's own key, decoded to bytes, altered in one place and encoded again, so each
 * refused case differs from a good payload in a single respect. Fixed seeds make the payloads the
 * same on every run.
 */
#include "app/identity/private_record_opening.hpp"

#include <gtest/gtest.h>

#include <array>

#include "core/crypto/nip44.hpp"
#include "core/text/base64.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::identity {
namespace {

const SecretBytes opening_key(std::string(32, '\x31'));

// The span borrows the key's bytes, so the key must outlive it, and the key must hold at least 32
// bytes.
std::span<const std::uint8_t, 32> conversation_of(const SecretBytes& key) {
    return key.bytes().first<32>();
}

// A payload sealed to self under the opening key, decoded to its bytes for tampering.
std::vector<std::uint8_t> sealed_bytes(std::string_view plaintext) {
    // The source is seeded anew on each call, so the same plaintext gives the same payload.
    zuvo::testing::SeededRandomSource random(3);
    const auto payload = crypto::nip44_seal_to_self(opening_key.bytes(), plaintext, random);
    return text::base64_decode(payload.value()).value();
}

TEST(PrivateRecordOpening, OpensOnlyCanonicalVersionTwoPayloadsOfUtf8) {
    const auto conversation_key = own_conversation_key(opening_key).value();
    const auto open = [&](std::string_view content) {
        return decrypt_nip44_record(conversation_of(conversation_key), content);
    };
    const std::string canonical = text::base64_encode(sealed_bytes("{\"v\":1}"));
    EXPECT_EQ(open(canonical).value(), "{\"v\":1}");

    std::vector<std::uint8_t> version_one = sealed_bytes("x");
    // The first byte of a NIP-44 payload is its version, here changed from 2 to 1.
    version_one[0] = 1;
    std::vector<std::uint8_t> wrong_mac = sealed_bytes("x");
    // The MAC fills the last 32 bytes, so flipping one bit of the final byte spoils only the MAC.
    wrong_mac.back() ^= 1;
    // 131 bytes leave two spare bits in the last digit before the one "=": set the lower one.
    const std::string padded = text::base64_encode(sealed_bytes(std::string(33, 'a')));
    // A plaintext of 33 bytes is padded to 64, so the payload has 1 version + 32 nonce + 2 length
    // + 64 text + 32 MAC = 131 bytes. As 131 = 43 * 3 + 2, the base64 ends in exactly one "=".
    ASSERT_EQ(open(padded).value(), std::string(33, 'a'));
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string spare_bits = padded;
    const auto padding = spare_bits.find('=');
    ASSERT_NE(padding, std::string::npos);
    // The last digit of canonical text has zero spare bits, so its index is a multiple of 4 and
    // flipping bit 0 moves to the next digit. A lenient decoder would still get the same 131
    // bytes.
    spare_bits[padding - 1] = alphabet[alphabet.find(spare_bits[padding - 1]) ^ 1];

    zuvo::testing::SeededRandomSource random(4);
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte.
    const std::array<std::uint8_t, 2> not_utf8 = {0xc3, 0x28};
    // Encrypting to the key's own public key gives a payload with a valid MAC, so the text itself
    // is what gets refused.
    const auto own_key = crypto::derive_public_key(opening_key.bytes()).value();
    const std::string invalid_text =
        crypto::nip44_encrypt(opening_key.bytes(), own_key, not_utf8, random).value();

    const struct {
        const char* name;
        std::string content;
    } refused[] = {
        {"empty", ""},
        {"not base64", "%%%%"},
        {"unpadded", padded.substr(0, padded.find('='))},
        {"spare bits set", spare_bits},
        {"version 1", text::base64_encode(version_one)},
        {"tampered MAC", text::base64_encode(wrong_mac)},
        {"plaintext not UTF-8", invalid_text},
        {"sealed to another key",
         [] {
             zuvo::testing::SeededRandomSource other_random(5);
             const SecretBytes other(std::string(32, '\x32'));
             return crypto::nip44_seal_to_self(other.bytes(), "{}", other_random).value();
         }()},
    };
    for (const auto& entry : refused) {
        // Every refusal gives the same message, so a caller can't tell a bad MAC from bad
        // encoding.
        EXPECT_EQ(open(entry.content).error(), "Invalid encrypted record") << entry.name;
    }
}

// A tag is "read-state:" in lower case followed by exactly 32 lower-case hex digits. The refused
// ones have 31 digits, 33 digits, upper-case digits, a "g", a capital in the prefix and no prefix
// at all.
TEST(PrivateRecordOpening, ReadStateDTags) {
    const std::string slot(32, 'f');
    EXPECT_TRUE(is_read_state_d_tag("read-state:" + slot));
    EXPECT_TRUE(is_read_state_d_tag("read-state:0123456789abcdef0123456789abcdef"));
    for (const std::string& refused :
         {"read-state:" + slot.substr(1), "read-state:" + slot + "0", "read-state:" + std::string(32, 'F'),
          "read-state:" + std::string(31, 'a') + "g", "Read-state:" + slot, slot}) {
        EXPECT_FALSE(is_read_state_d_tag(refused)) << refused;
    }
}

}  // namespace
}  // namespace zuvo::app::identity
