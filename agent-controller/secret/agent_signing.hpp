#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/agent_sources.hpp"
#include "core/crypto/event.hpp"

namespace zuvo::agent_controller::secret {

inline constexpr std::string_view clock_unavailable_text = "System clock is unavailable";

// A reading of the wall clock: whole seconds since the Unix epoch and the milliseconds of the
// current second.
struct AgentTime {
    std::uint64_t seconds = 0;
    std::uint32_t milliseconds = 0;
};

// `clock_unavailable_text` for a clock before the epoch.
std::expected<AgentTime, std::string> read_agent_clock(const WallClock& clock);

// The larger of now and one second after `earlier`, which stays at the largest value.
std::uint64_t stamp_after(std::uint64_t now, std::uint64_t earlier);

// Signs the NIP-01 event of these parts under the agent's key. The signature uses 32 zero bytes of
// auxiliary randomness, so one key and one event always give one signature. Content and tags are
// taken over.
std::expected<crypto::SignedEvent, std::string> sign_agent_event_at(const AgentKey& key, std::uint16_t kind,
                                                                    std::string content,
                                                                    std::vector<crypto::Tag> tags,
                                                                    std::uint64_t created_at);

// Stamps now, or a second after `earlier` when that is later, and signs.
std::expected<crypto::SignedEvent, std::string> sign_agent_event_with_key(
    const AgentKey& key, std::uint16_t kind, std::string content, std::vector<crypto::Tag> tags,
    std::optional<std::uint64_t> earlier, const WallClock& clock);

// Stamps now and signs, after the "ms" tag rule: every "ms" tag is removed, and an event with an
// "h" tag (other than kind 45010) gets one ["ms", milliseconds of now] at the end.
std::expected<crypto::SignedEvent, std::string> sign_agent_event_now(const AgentKey& key, std::uint16_t kind,
                                                                     std::string content,
                                                                     std::vector<crypto::Tag> tags,
                                                                     const WallClock& clock);

// The kind 27235 authorisation of a POST: tags u, method, payload (SHA-256 of the body, also of an
// empty one) and a nonce of 16 random bytes in hexadecimal.
std::expected<crypto::SignedEvent, std::string> nip98_authorization(const AgentKey& key, std::string_view url,
                                                                    std::string_view body,
                                                                    const AgentSources& sources);

}  // namespace zuvo::agent_controller::secret
