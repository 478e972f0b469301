#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/crypto/keys.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

// The 32-byte x coordinate of secret_key × the peer's point (the even-y point of the x-only
// key), unhashed, as NIP-44 uses it. Answers "invalid secret key" or "invalid public key".
std::expected<SecretBytes, std::string> ecdh_shared_x(std::span<const std::uint8_t> secret_key,
                                                      const PublicKey& peer);

}  // namespace zuvo::crypto
