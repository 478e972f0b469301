#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zuvo::crypto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> bytes);
Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF with SHA-256 (RFC 5869): extract gives the pseudorandom key (an empty salt is the RFC's
// default of 32 zero bytes), expand fills `output` (at most 255 blocks of 32 bytes).
Digest hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key);
void hkdf_expand(std::span<const std::uint8_t, 32> pseudorandom_key, std::span<const std::uint8_t> info,
                 std::span<std::uint8_t> output);

}  // namespace zuvo::crypto
