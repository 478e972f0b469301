#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "agent-controller/secret/agent_key.hpp"

namespace zuvo::agent_controller::secret {

inline constexpr std::string_view invalid_sealed_message_text = "Invalid sealed message";

// Opens a NIP-44 version 2 payload that the holder of `sender_public_key` (64 hexadecimal
// characters) sealed to the agent. Every failure after the key check reads alike, so nothing
// tells which step refused the payload.
std::expected<std::string, std::string> agent_nip44_decrypt_from(const AgentKey& key,
                                                                 std::string_view sender_public_key,
                                                                 std::string_view payload);

}  // namespace zuvo::agent_controller::secret
