#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/keys.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

inline constexpr std::string_view damaged_saved_account_text =
    "The account saved on this device is damaged; nothing was changed. Contact support before changing "
    "secure storage.";
inline constexpr std::string_view private_key_encoding_failed_text = "Could not encode your private key";

// The nsec text of a secret key: "nsec1", 52 data characters and the bech32 checksum, in
// lowercase (63 characters).
std::expected<SecretBytes, std::string> encode_nsec(std::span<const std::uint8_t> secret_key);

// Reads the secret saved on this device. Only an nsec text of exactly the form `encode_nsec`
// writes is accepted (either case throughout, white space around it ignored); anything else
// answers `damaged_saved_account_text`.
std::expected<SecretBytes, std::string> parse_saved_nsec(std::string_view text);

std::string encode_npub(const PublicKey& public_key);

// Reads an npub text: bech32 with the "npub" prefix, 32 bytes with zero padding bits, a point on
// the curve. Answers "Invalid npub" otherwise.
std::expected<PublicKey, std::string> parse_npub(std::string_view text);

}  // namespace zuvo::crypto
