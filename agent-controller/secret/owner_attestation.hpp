#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::agent_controller::secret {

inline constexpr std::string_view attestation_too_large_text = "Saved owner attestation is too large";
inline constexpr std::string_view malformed_attestation_text = "Saved owner attestation is malformed";
inline constexpr std::string_view invalid_attestation_owner_text = "Invalid attestation owner";
inline constexpr std::string_view unauthorized_agent_key_text =
    "Owner attestation does not authorize this agent key";
inline constexpr std::string_view conditional_attestation_text =
    "Conditional owner attestations need event-aware readiness; this controller cannot start them yet";

// Checks ["auth", owner, conditions, signature]: the owner's BIP-340 signature over the SHA-256 of
// "nostr:agent-auth:" + agent key + ":" + conditions. Only unconditional attestations are
// accepted, and the signature is checked before the conditions are.
std::expected<void, std::string> verify_owner_attestation(std::string_view attestation,
                                                          std::string_view agent_public_key);

}  // namespace zuvo::agent_controller::secret
