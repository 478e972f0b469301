#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/random_source.hpp"
#include "core/secret.hpp"

namespace zuvo::agent_controller::secret {

inline constexpr std::string_view malformed_agent_key_text = "Agent key is malformed";
inline constexpr std::string_view mismatched_agent_key_text =
    "Agent key does not match the selected identity";
inline constexpr std::string_view invalid_agent_key_text = "Invalid agent key";
inline constexpr std::string_view random_source_unavailable_text = "System random source is unavailable";

// An agent's key in memory: the BIP-340 x-only public key as 64 lowercase hexadecimal characters,
// always derived from the 32-byte secret, and the secret's key pair, made once when the key is
// made or read so that a signature does not make it again (that costs as much as the signature).
// A key put together without its pair cannot sign. The secret and its pair are declared after the
// public key, so they are wiped before its text is freed.
struct AgentKey {
    std::string pubkey;
    SecretBytes secret;
    SecretBytes key_pair;
};

// A fresh key from the random source, drawn again until it is a valid secret key;
// `random_source_unavailable_text` when the source fails.
std::expected<AgentKey, std::string> generate_agent_key(crypto::RandomSource& random);

// A stored secret: 64 hexadecimal digits of either case, or a lowercase-prefixed "nsec1" bech32
// text of 63 characters; its public key must be exactly `expected_pubkey`.
std::expected<AgentKey, std::string> parse_agent_secret(std::string_view secret_text,
                                                        std::string_view expected_pubkey);

// The written form of the secret: 64 lowercase hexadecimal characters.
SecretBytes agent_secret_hex(const AgentKey& key);

// A checked copy of the secret for one operation, wiped when it is released.
std::expected<SecretBytes, std::string> agent_secret_key(std::span<const std::uint8_t> secret);

}  // namespace zuvo::agent_controller::secret
