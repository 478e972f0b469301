#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/keys.hpp"
#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

// NIP-44 version 2 payloads. Plaintexts of 1 to 65,535 bytes are framed exactly as the standard
// does; longer ones (up to 2^32 - 1 bytes) carry a zero 16-bit length followed by a 32-bit one,
// which standard decoders refuse and ours reads.

// HKDF-extract with the salt "nip44-v2" over the ECDH x coordinate of the two keys.
std::expected<SecretBytes, std::string> nip44_conversation_key(std::span<const std::uint8_t> secret_key,
                                                               const PublicKey& peer);

// NIP-44's padded length of a plaintext length (without the length prefix).
std::uint64_t nip44_padded_length(std::uint64_t plaintext_length);

// Encrypts with a fresh 32-byte nonce from `random`; answers the base64 payload.
std::expected<std::string, std::string> nip44_encrypt(std::span<const std::uint8_t> secret_key,
                                                      const PublicKey& peer,
                                                      std::span<const std::uint8_t> plaintext,
                                                      RandomSource& random);
std::expected<std::string, std::string> nip44_encrypt(std::span<const std::uint8_t> secret_key,
                                                      const PublicKey& peer, std::string_view plaintext,
                                                      RandomSource& random);

// Encrypts under a conversation key with the given nonce (the step both forms above share).
std::expected<std::string, std::string> nip44_encrypt_with_conversation_key(
    std::span<const std::uint8_t, 32> conversation_key, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t, 32> nonce);

// Seals a text to the holder of the secret key, under the conversation key of the key with its own
// public key, so that only that key opens it again; the caller says what a failure means to it.
std::expected<std::string, std::string> nip44_seal_to_self(std::span<const std::uint8_t> secret_key,
                                                           std::string_view plaintext, RandomSource& random);
std::expected<std::vector<std::uint8_t>, std::string> nip44_open_from_self(
    std::span<const std::uint8_t> secret_key, std::string_view payload);

// Decrypts a base64 payload; the answer is bytes, which the caller checks as it needs.
std::expected<std::vector<std::uint8_t>, std::string> nip44_decrypt(std::span<const std::uint8_t> secret_key,
                                                                    const PublicKey& peer,
                                                                    std::string_view payload);

// The same for a plaintext that is itself secret: the answer is wiped when released, and so is
// every byte of the buffer it was decrypted in.
std::expected<SecretBytes, std::string> nip44_decrypt_secret(std::span<const std::uint8_t> secret_key,
                                                             const PublicKey& peer, std::string_view payload);

// Decrypts a payload already decoded from base64 (version byte first) under a conversation key:
// the size checks, the MAC check and the padding of the standard. For a caller that opens many
// payloads of one peer or checks the text form itself.
std::expected<std::vector<std::uint8_t>, std::string> nip44_decrypt_payload(
    std::span<const std::uint8_t, 32> conversation_key, std::vector<std::uint8_t> payload);

}  // namespace zuvo::crypto
