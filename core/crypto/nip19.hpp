#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/keys.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

inline constexpr std::string_view invalid_nsec_text = "Invalid nsec";
inline constexpr std::string_view nsec_encoding_failed_text = "Could not encode nsec";

// The nsec text of a secret key: "nsec1", 52 data characters and the bech32 checksum, in
// lowercase (63 characters). A key that is not 32 bytes answers `invalid_secret_key_text`.
std::expected<SecretBytes, std::string> encode_nsec(std::span<const std::uint8_t> secret_key);

// Reads an nsec text of exactly the form `encode_nsec` writes (either case throughout, white space
// around it ignored) holding a valid secret key; anything else answers `invalid_nsec_text`.
std::expected<SecretBytes, std::string> parse_nsec(std::string_view text);

std::string encode_npub(const PublicKey& public_key);

// Reads an npub text: bech32 with the "npub" prefix, 32 bytes with zero padding bits, a point on
// the curve. Answers "Invalid npub" otherwise.
std::expected<PublicKey, std::string> parse_npub(std::string_view text);

}  // namespace zuvo::crypto
