#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/keys.hpp"
#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

using Signature = std::array<std::uint8_t, 64>;

// BIP-340 signature of a 32-byte message with the given auxiliary randomness; nothing when the
// secret key is not valid.
std::optional<Signature> schnorr_sign(std::span<const std::uint8_t> secret_key,
                                      std::span<const std::uint8_t, 32> message,
                                      std::span<const std::uint8_t, 32> auxiliary_randomness);

// The key pair of a valid secret key, made once to sign many messages: making it costs as much as
// a signature. Its bytes are secret and wiped with the buffer; nothing when the key is not valid.
std::optional<SecretBytes> schnorr_key_pair(std::span<const std::uint8_t> secret_key);

// What schnorr_sign answers, with a key pair made by schnorr_key_pair; nothing when `key_pair` is
// not one.
std::optional<Signature> schnorr_sign_with_key_pair(const SecretBytes& key_pair,
                                                    std::span<const std::uint8_t, 32> message,
                                                    std::span<const std::uint8_t, 32> auxiliary_randomness);

// Signs a digest with 32 fresh bytes of auxiliary randomness from `random`, answering the
// signature as 128 lowercase hexadecimal characters; nothing when the secret key is not valid or
// the random source fails.
std::optional<std::string> schnorr_sign_digest(std::span<const std::uint8_t> secret_key,
                                               std::span<const std::uint8_t, 32> digest,
                                               RandomSource& random);

// BIP-340 signature of the SHA-256 of `message` with 32 zero bytes of auxiliary data, so that one
// key and one message always give one signature, as 128 lowercase hexadecimal characters; nothing
// when the secret key is not valid. For proofs that a peer may recompute and compare.
std::optional<std::string> schnorr_sign_message_hex(std::span<const std::uint8_t> secret_key,
                                                    std::span<const std::uint8_t> message);

bool schnorr_verify(const PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Signature& signature);

// The same check over the hex texts of an event: a 64-digit x-only key and a 128-digit signature.
// The key is read onto the curve once, by the verification itself; texts that are not hex of
// those lengths verify nothing.
bool schnorr_verify_hex(std::string_view public_key_hex, std::span<const std::uint8_t, 32> digest,
                        std::string_view signature_hex);

}  // namespace zuvo::crypto
