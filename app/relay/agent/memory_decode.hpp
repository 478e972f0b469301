#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/identity/identity_texts.hpp"
#include "app/relay/agent/memory_collector.hpp"
#include "app/relay/agent/memory_reply.hpp"
#include "core/crypto/agent_event.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::relay::agent {

inline constexpr std::uint16_t agent_memory_kind = 30174;
inline constexpr std::string_view invalid_memory_target_error = identity::invalid_memory_target_text;

// Whose memory a page belongs to and until when its decoding may run.
struct MemoryPageScope {
    std::string viewer;
    std::string agent;
    std::shared_ptr<const platform::Clock> clock;
    platform::Clock::time_point deadline;
};

// A memory entry version of one event: its signature, addressing and canonical NIP-44 payload
// checked, its body read; the reason text when the event is refused.
std::expected<MemoryVersion, std::string> open_memory_event(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view viewer, std::string_view agent,
    const MemoryElement& element);

// Decodes a page into the collector, in order. Refused events make the answer partial; the job
// ends early once the collector stops or the deadline has passed. Fails only when the identity
// no longer is the viewer ("Invalid memory target") or its key is unusable ("Invalid identity").
std::expected<void, std::string> decode_agent_memories(MemoryCollector& collector,
                                                       std::span<const std::uint8_t> secret_key,
                                                       std::string_view current_public_key,
                                                       const MemoryPageScope& scope,
                                                       const std::vector<MemoryElement>& page);

}  // namespace zuvo::app::relay::agent
