#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/keys.hpp"
#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"

namespace zuvo::app::identity {

inline constexpr std::string_view unusable_key_text = "This account could not be used on this device";
inline constexpr std::string_view unverified_account_text =
    "Your account could not be verified on this device";
inline constexpr std::string_view account_creation_failed_text = "Could not create your account";
inline constexpr std::string_view damaged_saved_account_text =
    "The account saved on this device is damaged; nothing was changed. Contact support before changing "
    "secure storage.";
inline constexpr std::string_view private_key_encoding_failed_text = "Could not encode your private key";

// A secret key sent by the account service: exactly 64 hexadecimal digits (either case).
// Answers `unverified_account_text` otherwise; nothing of a refused text is kept.
std::expected<SecretBytes, std::string> parse_account_key_hex(std::string_view text);

// A new key pair for registering an account; `account_creation_failed_text` when the random
// source fails.
std::expected<crypto::KeyPairTexts, std::string> generate_account_keys(crypto::RandomSource& random);

// Reads the secret saved on this device (an nsec text, white space around it ignored); anything
// else answers `damaged_saved_account_text`.
std::expected<SecretBytes, std::string> parse_saved_nsec(std::string_view text);

// The nsec text of the person's key, or `unusable_key_text` / `private_key_encoding_failed_text`.
std::expected<SecretBytes, std::string> encode_private_key(std::span<const std::uint8_t> secret_key);

}  // namespace zuvo::app::identity
