#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent-controller/secret/agent_key.hpp"
#include "core/crypto/event.hpp"
#include "core/crypto/random_source.hpp"

namespace zuvo::agent_controller::secret {

inline constexpr std::string_view invalid_memory_entry_text = "Invalid snapshot memory entry";
inline constexpr std::string_view invalid_memory_owner_text = "Invalid memory owner";
inline constexpr std::string_view memory_envelope_too_large_text =
    "Snapshot memory envelope exceeds the readable limit";
inline constexpr std::string_view memory_encryption_failed_text = "Could not encrypt snapshot memory";

inline constexpr std::uint16_t snapshot_memory_kind = 30174;

// The value passes the agent text rule with line breaks, and its envelope's compact JSON fits the
// 65,535 bytes that a NIP-44 payload carries.
std::expected<void, std::string> check_memory_envelope(std::string_view address, std::string_view value);

// One snapshot memory entry as a kind 30174 event: the envelope {"profile"|"value", "slug"}
// sealed with NIP-44 between the agent and its owner, tagged ["d", keyed digest of the address]
// and ["p", owner], stamped `created_at` unchanged. The nonce comes from `random`.
std::expected<crypto::SignedEvent, std::string> agent_memory_event(
    const AgentKey& key, std::string_view owner, std::string_view address, std::string_view value,
    std::uint64_t created_at, crypto::RandomSource& random);

}  // namespace zuvo::agent_controller::secret
