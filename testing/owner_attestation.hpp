/*
 * Builds a signed attestation as four texts: a fixed tag, the owner's public key, the conditions
 * and the signature.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/secret.hpp"
#include "core/text/hex.hpp"

namespace zuvo::testing {

// The four texts of an owner's attestation of an agent key, signed as the identity signs it.
inline std::vector<std::string> owner_attestation_parts(const SecretBytes& owner_secret,
                                                        std::string_view agent_pubkey,
                                                        std::string_view conditions = "") {
    // The signed text ends in a colon when the conditions are empty. They are returned unchanged
    // below, since a verifier must rebuild exactly these bytes.
    std::string message = "nostr:agent-auth:";
    message += agent_pubkey;
    message += ':';
    message += conditions;
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    // A fixed auxiliary input instead of random bytes gives the same signature for the same key
    // and message.
    const std::array<std::uint8_t, 32> auxiliary{};
    const auto signature = crypto::schnorr_sign(owner_secret.bytes(), digest, auxiliary);
    return {"auth", crypto::public_key_hex(owner_secret.bytes()).value(), std::string(conditions),
            text::hex_encode(*signature)};
}

}  // namespace zuvo::testing
