/*
 * Makes signed test data in the minisign text format with libsodium. A Signer draws a random key
 * pair and key id when constructed; public_key_file and sign then write base64 lines that both
 * carry this id, so that a signature can be matched to its key. Neither call changes the Signer,
 * so one can sign many texts.
 */
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A minisign key pair made fresh for each test, writing the key and signature files.
namespace zuvo::platform::shell::test_signing {

inline std::string base64(std::span<const std::uint8_t> bytes) {
    // The length macro counts a terminating NUL, which sodium_bin2base64 writes and the resize
    // below drops: 3 bytes need 4 characters plus the NUL, so 5 becomes 4.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

inline std::string base64(std::string_view text) {
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class Signer {
public:
    Signer() {
        // sodium_init gives 1 when it has already run, as for a second Signer; only a negative
        // value is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_key_id.data(), m_key_id.size());
    }

    [[nodiscard]] std::string public_key_file() const {
        std::vector<std::uint8_t> line{'E', 'd'};
        line.insert(line.end(), m_key_id.begin(), m_key_id.end());
        line.insert(line.end(), m_public.begin(), m_public.end());
        return "untrusted comment: minisign public key\n" + base64(line) + "\n";
    }

    [[nodiscard]] std::string sign(std::string_view data, bool prehashed,
                                   std::string_view trusted_comment = "timestamp:1 file:zuvo") const {
        std::vector<std::uint8_t> message(data.begin(), data.end());
        // A prehashed signature covers the 64-byte BLAKE2b hash instead of the data, and the
        // letter D rather than d in its line tells the reader which it is.
        if (prehashed) {
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(message.data(), message.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr, 0);
        }
        std::array<std::uint8_t, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_secret.data());
        std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), m_key_id.begin(), m_key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // The second signature covers the first one plus the trusted comment, so changing that
        // comment breaks it; the untrusted comment line is covered by neither.
        std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
        std::array<std::uint8_t, 64> global{};
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                             m_secret.data());
        return "untrusted comment: signature from minisign secret key\n" + base64(line) +
               "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
    }

private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<std::uint8_t, 8> m_key_id{};
};

}  // namespace zuvo::platform::shell::test_signing
