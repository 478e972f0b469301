/*
 * Checks NIP-44 version 2 encryption: the conversation key, the padding, the payload layout and
 * the text of each failure. The fixture holds the public keys of two parties and their shared
 * conversation key, and the tests seal on one side and open on the other. Where the encoder would
 * never write a certain frame, seal_padded builds it with a valid MAC, so that the decoder gets as
 * far as its padding checks.
 */
#include "core/crypto/nip44.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "core/crypto/hashing.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::crypto {
namespace {

using zuvo::testing::secret_from_hex;

const SecretBytes first_secret =
    secret_from_hex("0000000000000000000000000000000000000000000000000000000000000001");
const SecretBytes second_secret =
    secret_from_hex("0000000000000000000000000000000000000000000000000000000000000002");

// The key must hold at least 32 bytes, since a span made from a pointer and a count does not check
// them. The view must not outlive the key.
std::span<const std::uint8_t, 32> key_span(const SecretBytes& key) {
    return std::span<const std::uint8_t, 32>(key.data(), 32);
}

// Seals arbitrary padded bytes as a version 2 payload with a correct MAC, so frames that our
// encoder never writes can be put before the decoder.
std::string seal_padded(const SecretBytes& conversation_key, std::vector<std::uint8_t> padded) {
    const std::array<std::uint8_t, 32> nonce{9};
    // The 76 bytes are split into the ChaCha20 key (0 to 31), its 12-byte nonce (32 to 43) and the
    // MAC key (44 to 75).
    std::array<std::uint8_t, 76> keys;
    hkdf_expand(key_span(conversation_key), nonce, keys);
    // OpenSSL takes 16 bytes here: a 4-byte block counter, left at zero, and then the 12-byte
    // nonce. Copying the nonce to the front would give a different key stream.
    std::array<std::uint8_t, 16> iv{};
    std::copy_n(keys.begin() + 32, 12, iv.begin() + 4);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, keys.data(), iv.data());
    // Encrypts in place. ChaCha20 is a stream cipher, so the length stays the same and no final
    // block is left to write.
    EVP_EncryptUpdate(context, padded.data(), &written, padded.data(), static_cast<int>(padded.size()));
    EVP_CIPHER_CTX_free(context);
    std::vector<std::uint8_t> payload{2};
    payload.insert(payload.end(), nonce.begin(), nonce.end());
    payload.insert(payload.end(), padded.begin(), padded.end());
    // The MAC covers the nonce and the ciphertext but not the version byte, which subspan(1)
    // leaves out.
    const Digest mac = hmac_sha256(std::span(keys).subspan(44), std::span(payload).subspan(1));
    payload.insert(payload.end(), mac.begin(), mac.end());
    return text::base64_encode(payload);
}

// Members are initialised in the order they are declared, so the conversation key must stay below
// the public key it is derived from. GoogleTest builds a new fixture for each test, so every test
// starts again from the same seed.
class Nip44 : public ::testing::Test {
protected:
    PublicKey m_first_public = derive_public_key(first_secret.bytes()).value();
    PublicKey m_second_public = derive_public_key(second_secret.bytes()).value();
    SecretBytes m_conversation_key = nip44_conversation_key(first_secret.bytes(), m_second_public).value();
    testing::SeededRandomSource m_random{5};
};

TEST_F(Nip44, MatchesTheStandardVectorAndIsSymmetric) {
    EXPECT_EQ(text::hex_encode(m_conversation_key.bytes()),
              "c41c775356fd92eadc63ff5a0dc1da211b268cbea22316767095b2871ea1412d");
    // The other secret with the other public key must lead to the same conversation key.
    EXPECT_EQ(nip44_conversation_key(second_secret.bytes(), m_first_public).value(), m_conversation_key);
    // The nonce is fixed so that the payload can be compared character by character.
    std::array<std::uint8_t, 32> nonce{};
    nonce[31] = 1;
    const std::string_view plaintext = "a";
    EXPECT_EQ(nip44_encrypt_with_conversation_key(
                  key_span(m_conversation_key),
                  std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), nonce)
                  .value(),
              "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABee0G5VSK0/"
              "9YypIObAtDKfYEAjD35uVkHyB0F4DwrcNaCXlCWZKaArsGrY6M9wnuTMxWfp1RTN9Xga8no+kF5Vsb");
}

TEST_F(Nip44, SealedToSelfOnlyTheSameKeyOpens) {
    const std::string sealed = nip44_seal_to_self(first_secret.bytes(), "note to self", m_random).value();
    const auto opened = nip44_open_from_self(first_secret.bytes(), sealed).value();
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "note to self");
    // Sealing to oneself is ordinary encryption with one's own public key as the other party, so
    // the general function opens it too. Another secret gives another MAC key and already fails at
    // the HMAC.
    EXPECT_EQ(nip44_decrypt(first_secret.bytes(), m_first_public, sealed).value(), opened);
    EXPECT_EQ(nip44_open_from_self(second_secret.bytes(), sealed).error(), "invalid HMAC");
}

TEST_F(Nip44, SecretDecryptionAnswersTheSamePlaintextAndFailures) {
    const std::string sealed = nip44_seal_to_self(first_secret.bytes(), "account text", m_random).value();
    EXPECT_EQ(nip44_decrypt_secret(first_secret.bytes(), m_first_public, sealed).value().view(),
              "account text");
    EXPECT_EQ(nip44_decrypt_secret(second_secret.bytes(), m_first_public, sealed).error(), "invalid HMAC");
}

TEST_F(Nip44, PaddedLengthsFollowTheChunkRule) {
    // Up to 256 the length is rounded up to a multiple of 32, and above that to a multiple of an
    // eighth of the next power of two. For 515 that power is 1024, the step is 128 and five steps
    // give 640. The last result no longer fits in 32 bits.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {1, 32},      {16, 32},       {32, 32},       {33, 64},       {37, 64},
        {64, 64},     {65, 96},       {100, 128},     {200, 224},     {250, 256},
        {320, 320},   {383, 384},     {400, 448},     {515, 640},     {900, 1024},
        {1020, 1024}, {65535, 65536}, {65536, 65536}, {65537, 81920}, {4294967295, 4294967296},
    };
    for (const auto& [length, padded] : cases) {
        EXPECT_EQ(nip44_padded_length(length), padded) << length;
    }
}

TEST_F(Nip44, RoundTripsShortAndLongPlaintextsWithFreshNonces) {
    // 65535 is the last length with the two-byte prefix and 65536 the first with the six-byte one.
    for (std::size_t length : {1u, 31u, 32u, 33u, 1000u, 65535u, 65536u, 200000u}) {
        std::vector<std::uint8_t> plaintext(length);
        for (std::size_t index = 0; index < length; ++index) {
            plaintext[index] = static_cast<std::uint8_t>(index * 7 + length);
        }
        const std::string first =
            nip44_encrypt(first_secret.bytes(), m_second_public, plaintext, m_random).value();
        const std::string second =
            nip44_encrypt(first_secret.bytes(), m_second_public, plaintext, m_random).value();
        EXPECT_NE(first, second);
        const std::size_t prefix = length < 65536 ? 2 : 6;
        // The parts are the version byte, the nonce, the length prefix, the padded text and the
        // MAC. One byte of plaintext gives 1 + 32 + 2 + 32 + 32 = 99.
        EXPECT_EQ(text::base64_decode(first).value().size(),
                  1 + 32 + prefix + nip44_padded_length(length) + 32);
        EXPECT_EQ(nip44_decrypt(second_secret.bytes(), m_first_public, first).value(), plaintext) << length;
        EXPECT_EQ(nip44_decrypt(first_secret.bytes(), m_second_public, second).value(), plaintext) << length;
    }
}

TEST_F(Nip44, LongPlaintextsCarryAZeroShortLengthThenTheLongOne) {
    // Two zero bytes announce the long form, and 00 01 00 00 is 65536 in big-endian order. That
    // length pads to itself, so no padding follows.
    std::vector<std::uint8_t> padded(6 + 65536, 0x41);
    padded[0] = padded[1] = 0;
    padded[2] = 0;
    padded[3] = 1;
    padded[4] = padded[5] = 0;
    const auto opened =
        nip44_decrypt(second_secret.bytes(), m_first_public, seal_padded(m_conversation_key, padded));
    EXPECT_EQ(opened.value(), std::vector<std::uint8_t>(65536, 0x41));

    // A long frame for a length that fits the short one, and frames whose sizes disagree.
    std::vector<std::uint8_t> short_in_long(6 + 65536, 0);
    // The length reads 65535, which pads to 65536, so the frame has the right size. Only the rule
    // that such a length belongs in the short form refuses it.
    short_in_long[4] = 0xff;
    short_in_long[5] = 0xff;
    std::vector<std::uint8_t> wrong_short(2 + 64, 0);
    // A length of 20 pads to 32, but 64 bytes follow.
    wrong_short[1] = 20;
    std::vector<std::uint8_t> too_long_short(2 + 32, 0);
    // A length of 33 needs 64 bytes, but only 32 follow.
    too_long_short[1] = 33;
    for (const auto& frame : {short_in_long, wrong_short, too_long_short}) {
        EXPECT_EQ(nip44_decrypt(second_secret.bytes(), m_first_public, seal_padded(m_conversation_key, frame))
                      .error(),
                  "invalid padding");
    }
}

TEST_F(Nip44, FailuresCarryTheirTexts) {
    const std::string valid =
        nip44_encrypt(first_secret.bytes(), m_second_public, std::string(100, 'h'), m_random).value();
    std::string tampered = valid;
    // The middle falls inside the ciphertext. The new character is always a different one and
    // still valid base64, so the text decodes and the MAC has to catch the change.
    tampered[valid.size() / 2] = tampered[valid.size() / 2] == 'A' ? 'B' : 'A';
    std::string version_one = valid;
    // A payload starts with "Ag", which decodes to the byte 2; "AQ" decodes to 1.
    version_one[1] = 'Q';  // first byte 0x01
    std::string not_base64 = valid;
    not_base64[0] = '#';
    std::string bad_length = valid;
    bad_length.push_back('A');
    const SecretBytes no_key(32);
    const struct {
        std::string payload;
        // A reference, so the keys named in the table must outlive it.
        const SecretBytes& secret;
        std::string error;
    } cases[] = {
        {"", second_secret, "version not found"},
        {not_base64, no_key, "Invalid base64 character at offset 0"},  // before any key work
        {version_one, second_secret, "unknown version: 1"},
        {"Ag==", second_secret, "payload size is too short"},
        {valid.substr(0, valid.size() - 4), second_secret, "invalid HMAC"},
        {tampered, second_secret, "invalid HMAC"},
        {bad_length, second_secret, "Invalid base64 length"},
        {valid, no_key, "invalid secret key"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(nip44_decrypt(item.secret.bytes(), m_first_public, item.payload).error(), item.error)
            << item.payload;
    }
    EXPECT_EQ(nip44_encrypt(first_secret.bytes(), m_second_public, "", m_random).error(), "message empty");
    PublicKey off_curve{};
    off_curve[31] = 5;  // x = 5 is not on the curve
    EXPECT_EQ(nip44_encrypt(first_secret.bytes(), off_curve, "x", m_random).error(), "invalid public key");
}

}  // namespace
}  // namespace zuvo::crypto
