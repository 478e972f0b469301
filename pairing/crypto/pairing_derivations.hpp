#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"

namespace zuvo::pairing {

inline constexpr std::string_view session_id_label = "nostr-pair-session-id";
inline constexpr std::string_view sas_label = "nostr-pair-sas-v1";
inline constexpr std::string_view transcript_label = "nostr-pair-transcript-v1";

// HKDF-SHA256 to 32 bytes: extract with the salt as HMAC key (empty is the zero-length key, the
// same as 32 zero bytes), expand with the label as info.
SecretBytes pairing_hkdf(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key_material,
                         std::string_view label);

// The session id that the phone proves it read the link with.
SecretBytes pairing_session_id(std::span<const std::uint8_t> secret);

struct SasDerivation {
    std::uint32_t number = 0;  // 0..999999
    SecretBytes key;           // 32 bytes, an input of the transcript
};

SasDerivation pairing_derive_sas(std::span<const std::uint8_t> shared_secret,
                                 std::span<const std::uint8_t> secret);

// The SAS number of a SAS key: its first four bytes, big-endian, modulo 1,000,000.
std::uint32_t sas_number_of(std::span<const std::uint8_t> sas_key);

// Over the session id, the desktop's key, the phone's key and the SAS key, salted by the secret.
crypto::Digest pairing_transcript_hash(std::span<const std::uint8_t> secret,
                                       std::span<const std::uint8_t> session_id,
                                       const crypto::PublicKey& own_key, const crypto::PublicKey& peer_key,
                                       std::span<const std::uint8_t> sas_key);

// A code shown to the person: exactly six decimal digits, leading zeros kept.
std::string six_digit_text(std::uint32_t number);

// A uniformly drawn integer in 0..999999: draws that would favour the low values are drawn again.
// Nothing when the source fails.
std::optional<std::uint32_t> draw_desktop_code(crypto::RandomSource& random);

// Compares every byte without an early exit; texts of different lengths never match.
bool equal_in_constant_time(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right);

}  // namespace zuvo::pairing
