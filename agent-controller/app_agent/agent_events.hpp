#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/agent_sources.hpp"
#include "core/crypto/event.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view unpermitted_kind_text =
    "Agents can sign messages, edits, reactions, deletions, notes, channel changes, repositories and "
    "artifacts only";
inline constexpr std::string_view agent_event_too_large_text = "Agent event is too large";

// The kinds an agent may sign for itself.
bool is_permitted_agent_kind(std::uint16_t kind);

// The agent's kind 0 profile {"about"?, "bot": true, "name", "picture"?} with the owner
// attestation, stamped after the profile published before.
std::expected<crypto::SignedEvent, std::string> agent_profile_event(const records::AppAgent& agent,
                                                                    const secret::AgentKey& key,
                                                                    const secret::WallClock& clock);

// Whether the published profile shows the name, picture and about the membership holds now.
bool agent_profile_is_current(const records::AppAgent& agent);

// An event of a permitted kind within the size limits (content up to 65,536 bytes, up to 256
// tags, each with elements of at most 4,096 bytes in all), with the owner attestation appended.
std::expected<crypto::SignedEvent, std::string> sign_agent_event(const records::AppAgent& agent,
                                                                 const secret::AgentKey& key,
                                                                 std::uint16_t kind, std::string content,
                                                                 std::vector<crypto::Tag> tags,
                                                                 const secret::WallClock& clock);

// A snapshot memory entry for the membership's owner, stamped now or a second after `after`.
std::expected<crypto::SignedEvent, std::string> agent_memory_request(
    const records::AppAgent& agent, const secret::AgentKey& key, std::string_view address,
    std::string_view value, std::uint64_t after, const secret::AgentSources& sources);

}  // namespace zuvo::agent_controller::app_agent
