#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"
#include "core/json/describe.hpp"

namespace zuvo::crypto {

// A signed event of an agent as the core keeps and exchanges it. Its field order is its own,
// not NIP-01's (`sig` is third): it fixes the array form and the stored text. Reading checks
// only the JSON types and ranges; what an event must further be is judged by its users.
struct AgentEvent {
    std::string id;
    std::string pubkey;
    std::string sig;
    std::uint64_t created_at = 0;
    std::uint16_t kind = 0;
    std::vector<Tag> tags;
    std::string content;

    friend bool operator==(const AgentEvent&, const AgentEvent&) = default;

    // Unknown keys are skipped.
    static constexpr auto json_description = json::record(
        "AgentEvent", json::field("id", &AgentEvent::id), json::field("pubkey", &AgentEvent::pubkey),
        json::field("sig", &AgentEvent::sig), json::field("created_at", &AgentEvent::created_at),
        json::field("kind", &AgentEvent::kind), json::field("tags", &AgentEvent::tags),
        json::field("content", &AgentEvent::content));
};

// One stored event's text (the whole text, whitespace around it allowed); failures end with the
// position.
std::expected<AgentEvent, std::string> read_stored_agent_event(std::string_view text);

// An event from a parsed value: an object, or an array of its seven values in field order.
std::expected<AgentEvent, std::string> read_agent_event_value(const nlohmann::json& value);

// Appends the compact object with the seven keys in field order: the stored form.
void encode_agent_event(const AgentEvent& event, std::string& out);

}  // namespace zuvo::crypto
