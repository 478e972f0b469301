/*
 * Checks how an agent secret is read from text, written as hex and drawn at random. A fixture key
 * supplies the good texts, and each bad text is made from it by one change or built around the
 * group order, so a refusal points to one rule. The nsec builder is first checked against the real
 * encoder, then used to make a checksum the parser must refuse.
 */
#include "agent-controller/secret/agent_key.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent-controller/tests/agent_fixtures.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "core/text/bech32.hpp"
#include "core/text/hex.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::agent_controller::secret {
namespace agent_key_test {

std::string uppercase_text(std::string text) {
    for (char& character : text) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return text;
}

constexpr std::uint32_t bech32_constant = 1;
constexpr std::uint32_t bech32m_constant = 0x2BC830A3;

// The nsec text of these 32 bytes with the checksum of the given constant (BIP-173 or BIP-350).
std::string nsec_with_checksum(const SecretBytes& secret, std::uint32_t constant) {
    // 32 bytes are 256 bits, which fill 52 five-bit values with four padding bits; with `nsec1`
    // and six checksum characters the text is 63 long.
    const auto values = text::bytes_to_bech32_values(secret.bytes());
    const std::string alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    const auto polymod = [](const std::vector<std::uint8_t>& data) {
        std::uint32_t check = 1;
        for (const std::uint8_t value : data) {
            // The running checksum has 30 bits: the top five leave here and choose which
            // generators are mixed back in, while the lower 25 move up to make room for the next
            // value.
            const std::uint32_t top = check >> 25;
            check = (check & 0x1FFFFFF) << 5 ^ value;
            const std::uint32_t generators[] = {0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3};
            for (int bit = 0; bit < 5; ++bit) {
                if ((top >> bit) & 1) {
                    check ^= generators[bit];
                }
            }
        }
        return check;
    };
    std::vector<std::uint8_t> data = {3, 3, 3, 3, 0, 14, 19, 5, 3};  // "nsec" expanded
    data.insert(data.end(), values.begin(), values.end());
    // Six zero values hold the place of the checksum, so the remainder is taken over the full
    // length of the text.
    data.insert(data.end(), 6, 0);
    const std::uint32_t checksum = polymod(data) ^ constant;
    std::string text = "nsec1";
    for (const std::uint8_t value : values) {
        text += alphabet[value];
    }
    // The highest five bits come first: index 0 shifts by 25 and index 5 by 0.
    for (int index = 0; index < 6; ++index) {
        text += alphabet[(checksum >> (5 * (5 - index))) & 31];
    }
    return text;
}

TEST(AgentKey, ReadsStoredSecretsInTheirTwoForms) {
    const AgentKey key = testing::agent_key_of(0x2a);
    const std::string hex = testing::secret_hex_of(key);
    const std::string nsec(crypto::encode_nsec(key.secret.bytes())->view());
    // Proves the builder right, so the later bech32m text can fail only because of its constant.
    ASSERT_EQ(nsec_with_checksum(key.secret, bech32_constant), nsec);
    EXPECT_EQ(parse_agent_secret(hex, key.pubkey)->secret, key.secret);
    // The hex ends in `2a`, so upper case really changes the text, and the secret must still be
    // read.
    EXPECT_EQ(parse_agent_secret(uppercase_text(hex), key.pubkey)->pubkey, key.pubkey);
    EXPECT_EQ(parse_agent_secret(nsec, key.pubkey)->secret, key.secret);

    const std::string malformed = "Agent key is malformed";
    const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
    // A well-formed nsec with a good checksum, so only the range check on the secret can refuse
    // it.
    const std::string nsec_of_order =
        *text::bech32_encode("nsec", text::bytes_to_bech32_values(*text::hex_decode(order)));
    for (const std::string& text :
         {uppercase_text(nsec), nsec_with_checksum(key.secret, bech32m_constant), std::string(64, '0'), order,
          nsec_of_order, hex.substr(1), hex + "0", "g" + hex.substr(1), "nsec2" + nsec.substr(5),
          std::string("npub1") + nsec.substr(5), nsec.substr(0, 62) + (nsec.back() == 'q' ? "p" : "q"),
          std::string()}) {
        EXPECT_EQ(parse_agent_secret(text, key.pubkey), std::unexpected(malformed)) << text;
    }
    const std::string mismatch = "Agent key does not match the selected identity";
    // Unlike the secret's hex, the expected pubkey is compared with case.
    EXPECT_EQ(parse_agent_secret(hex, uppercase_text(key.pubkey)), std::unexpected(mismatch));
    EXPECT_EQ(parse_agent_secret(hex, testing::agent_key_of(7).pubkey), std::unexpected(mismatch));
}

TEST(AgentKey, WritesTheSecretAsLowercaseHex) {
    SecretBytes secret(32);
    secret.data()[0] = 0x05;
    secret.data()[31] = 0xAB;
    // Braced members are evaluated left to right, so the pubkey is computed before the secret is
    // moved away.
    const AgentKey key{crypto::public_key_hex(secret.bytes()).value(), std::move(secret), {}};
    const SecretBytes written = agent_secret_hex(key);
    EXPECT_EQ(written.view(), "05" + std::string(60, '0') + "ab");
}

TEST(AgentKey, GeneratesValidKeysAndRedrawsInvalidOnes) {
    // The first 32 bytes are the group order, no valid secret; the next 32 are.
    std::vector<std::uint8_t> bytes =
        *text::hex_decode("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    // Appends 32 bytes of 0x11, which read as 64 ones in hex.
    bytes.resize(64, 0x11);
    zuvo::testing::FixedRandomSource random(bytes);
    const auto key = generate_agent_key(random);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(text::hex_encode(key->secret.bytes()), std::string(64, '1'));
    EXPECT_EQ(key->pubkey, crypto::public_key_hex(key->secret.bytes()).value());
    EXPECT_EQ(parse_agent_secret(std::string(agent_secret_hex(*key).view()), key->pubkey)->secret,
              key->secret);

    zuvo::testing::FixedRandomSource broken({0}, false);
    EXPECT_EQ(generate_agent_key(broken),
              std::unexpected(std::string("System random source is unavailable")));
}

}  // namespace agent_key_test
}  // namespace zuvo::agent_controller::secret
