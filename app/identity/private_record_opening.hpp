#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/secret.hpp"

namespace zuvo::app::identity {

inline constexpr std::string_view invalid_encrypted_record_error = "Invalid encrypted record";

// True for "read-state:" followed by 32 lowercase hexadecimal digits: the `d` value that names a
// read-state record, wherever one is signed, opened or screened.
bool is_read_state_d_tag(std::string_view text);

// The NIP-44 conversation key of a secret key with its own public key, under which the person's
// private records are sealed; fails when the key cannot form a key pair.
std::expected<SecretBytes, std::string> own_conversation_key(const SecretBytes& secret_key);

// Opens the content of a record sealed to oneself: canonical padded standard base64, version
// byte 2, MAC, padding, and a UTF-8 plaintext. Every refusal is `invalid_encrypted_record_error`.
std::expected<std::string, std::string> decrypt_nip44_record(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view content);

// The same opening without the UTF-8 check, for a caller whose next step is the strict JSON reader,
// which refuses ill-formed UTF-8 itself.
std::expected<std::string, std::string> decrypt_nip44_json_record(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view content);

}  // namespace zuvo::app::identity
