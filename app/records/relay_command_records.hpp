#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/event_template_record.hpp"
#include "core/json/describe.hpp"

// What the relay and staff commands take from the interface (the unsigned `EventTemplate`
// argument is described beside the template itself). Every record here refuses unknown keys.
namespace zuvo::app::records {

// An unsigned event that an agent hosted here is to sign and publish; it has no time of its
// own and may leave out its tags.
struct AppAgentEvent {
    std::uint16_t kind = 0;
    std::string content;
    std::vector<std::vector<std::string>> tags;

    friend bool operator==(const AppAgentEvent&, const AppAgentEvent&) = default;

    static constexpr auto json_description =
        json::record("AppAgentEvent", json::field("kind", &AppAgentEvent::kind),
                     json::field("content", &AppAgentEvent::content),
                     json::field("tags", &AppAgentEvent::tags).defaulted())
            .refuse_unknown_keys();
};

// A read-state record to sign: which slot, when, and its content, which the command judges.
struct ReadStateIntent {
    std::string slot;
    std::uint64_t created_at = 0;
    nlohmann::json blob;

    friend bool operator==(const ReadStateIntent&, const ReadStateIntent&) = default;

    static constexpr auto json_description =
        json::record("ReadStateIntent", json::field("slot", &ReadStateIntent::slot),
                     json::field("createdAt", &ReadStateIntent::created_at),
                     json::field("blob", &ReadStateIntent::blob))
            .refuse_unknown_keys();
};

// A reminder to seal and sign: its record name, when, the times it waits for and stops at, and
// its content, which the command judges.
struct ReminderIntent {
    std::string d;
    std::uint64_t created_at = 0;
    std::optional<std::uint64_t> not_before;
    std::optional<std::uint64_t> expiration;
    nlohmann::json content;

    friend bool operator==(const ReminderIntent&, const ReminderIntent&) = default;

    static constexpr auto json_description =
        json::record("ReminderIntent", json::field("d", &ReminderIntent::d),
                     json::field("createdAt", &ReminderIntent::created_at),
                     json::field("notBefore", &ReminderIntent::not_before),
                     json::field("expiration", &ReminderIntent::expiration),
                     json::field("content", &ReminderIntent::content))
            .refuse_unknown_keys();
};

// The event an agent log proof is about and the relay and nonce it is made for.
struct LogTarget {
    std::string id;
    std::string pubkey;
    std::string relay_url;
    std::string nonce;

    friend bool operator==(const LogTarget&, const LogTarget&) = default;

    static constexpr auto json_description =
        json::record("LogTarget", json::field("id", &LogTarget::id),
                     json::field("pubkey", &LogTarget::pubkey),
                     json::field("relayUrl", &LogTarget::relay_url), json::field("nonce", &LogTarget::nonce))
            .refuse_unknown_keys();
};

// The agent a person vouches for in a community, the owner the interface resolved for it, and
// whether the person confirmed that owner (absent or null: not confirmed).
struct AgentTarget {
    std::string pubkey;
    std::string owner;
    std::optional<bool> confirmed;

    friend bool operator==(const AgentTarget&, const AgentTarget&) = default;

    static constexpr auto json_description =
        json::record("AgentTarget", json::field("pubkey", &AgentTarget::pubkey),
                     json::field("owner", &AgentTarget::owner),
                     json::field("confirmed", &AgentTarget::confirmed))
            .refuse_unknown_keys();
};

// Where the next page of workflow runs starts.
struct WorkflowCursor {
    std::string before;
    std::string before_id;

    friend bool operator==(const WorkflowCursor&, const WorkflowCursor&) = default;

    static constexpr auto json_description =
        json::record("WorkflowCursor", json::field("before", &WorkflowCursor::before),
                     json::field("beforeId", &WorkflowCursor::before_id))
            .refuse_unknown_keys();
};

// What a staff command was discovered for: the community relay, its staff API origin and the
// identity that made the discovery; the command checks all three again before each call.
struct AdminContext {
    std::string relay;
    std::string origin;
    std::string signer;

    friend bool operator==(const AdminContext&, const AdminContext&) = default;

    static constexpr auto json_description =
        json::record("Context", json::field("relay", &AdminContext::relay),
                     json::field("origin", &AdminContext::origin),
                     json::field("signer", &AdminContext::signer))
            .refuse_unknown_keys();
};

}  // namespace zuvo::app::records
