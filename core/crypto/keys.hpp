#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

// A BIP-340 x-only public key.
using PublicKey = std::array<std::uint8_t, 32>;

// Technical failures; the identity module says what they mean to the person.
inline constexpr std::string_view invalid_secret_key_text = "Invalid secret key";
inline constexpr std::string_view random_source_failed_text = "Random source failed";

// True for 32 bytes that are a secp256k1 scalar, not zero and below the group order.
bool is_valid_secret_key(std::span<const std::uint8_t> secret_key);

// The x-only public key of a secret key, or `invalid_secret_key_text`.
std::expected<PublicKey, std::string> derive_public_key(std::span<const std::uint8_t> secret_key);

// The public key as 64 lowercase hexadecimal characters, or `invalid_secret_key_text`.
std::expected<std::string, std::string> public_key_hex(std::span<const std::uint8_t> secret_key);

// Reads a public key text (64 hexadecimal characters of a point on the curve).
std::expected<PublicKey, std::string> parse_public_key_hex(std::string_view text);

// True when the 32 bytes are the x coordinate of a point on the curve.
bool is_valid_public_key(const PublicKey& public_key);

// Exactly 64 hexadecimal digits (either case) as 32 bytes, or `invalid_secret_key_text`; nothing
// of a refused text is kept.
std::expected<SecretBytes, std::string> parse_secret_key_hex(std::string_view text);

// A fresh secret key from `random`, drawn again until it is a valid scalar;
// `random_source_failed_text` when the source fails.
std::expected<SecretBytes, std::string> generate_secret_key(RandomSource& random);

struct KeyPairTexts {
    std::string public_key_text;
    SecretBytes secret_key_text;  // 64 lowercase hexadecimal characters
};

// A new key pair as texts; `random_source_failed_text` when the random source fails.
std::expected<KeyPairTexts, std::string> generate_key_pair_texts(RandomSource& random);

}  // namespace zuvo::crypto
