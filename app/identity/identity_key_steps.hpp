#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/identity/identity_host.hpp"

namespace zuvo::app::identity {

// The key steps other commands hand to the identity: each runs under the identity lock after
// the key check (see identity_run_blocking) and never lets the secret key out.

// The refusal of every log proof the person may not sign, whichever check it fails.
inline constexpr std::string_view log_unavailable_text = "Log authorization unavailable";

// The signed-in public key text.
std::expected<std::string, std::string> identity_viewer_key(const IdentityHost& host);

// What `relay_agent_log_proof` asks the person to sign for: both relay origins already in
// their canonical form, and the target's `id`, `pubkey` and `nonce`.
struct LogProofTarget {
    std::string target_relay;
    std::string community_relay;
    std::string id;
    std::string pubkey;
    std::string nonce;
};

// The BIP-340 signature (128 lowercase hex digits) over SHA-256 of
// "zuvo-app:harness-log:v1:" id ":" pubkey ":" community relay ":" nonce, for a target that is
// another key's log in this community; "Log authorization unavailable" otherwise. Equal inputs
// give equal signatures, so the relay can recompute what it checks.
std::expected<std::string, std::string> identity_log_proof(const IdentityHost& host,
                                                           const LogProofTarget& target);

// The signed-in keys as a reader of the person's own sealed records needs them: the conversation
// key of the key with itself is formed once per batch, not once per event.
struct OwnRecordKeys {
    const SecretBytes& secret_key;
    const std::string& public_key_text;
    std::span<const std::uint8_t, 32> conversation_key;
};

// What `relay_agent_resolve` asks the person to vouch for: the agent key, the owner the interface
// resolved and whether the person confirmed it, and the community's relay URL.
struct AgentResolutionTarget {
    std::string pubkey;
    std::string owner;
    bool confirmed = false;
    std::string relay_url;
};

// The signed-in key and its signature over "nostr:agent-community:" pubkey ":" relay URL.
struct AgentResolutionProof {
    std::string owner;
    std::string signature;
};

// Signs that the agent is the person's in this community, only when the person confirmed that
// they are the owner and the agent is another key; "Explicit owner zuvo resolution required"
// otherwise. Equal inputs give equal signatures.
std::expected<AgentResolutionProof, std::string> identity_agent_resolution(
    const IdentityHost& host, const AgentResolutionTarget& target);

// Decodes one event as one of the person's reminders ({"eventId", "content"}), or nothing when
// it is not one; the reminder rules belong to the reminder commands, which hand it over.
using ReminderDecoder =
    std::function<std::optional<nlohmann::json>(const OwnRecordKeys& keys, const nlohmann::json& event)>;

// The reminder object of one event, or nothing when it is not the person's valid reminder.
std::expected<std::optional<nlohmann::json>, std::string> identity_decode_reminder_event(
    const IdentityHost& host, const nlohmann::json& event, const ReminderDecoder& decode);

// The reminders among the events, in input order; events that do not decode are left out.
std::expected<nlohmann::json, std::string> identity_decode_reminders(
    const IdentityHost& host, const std::vector<nlohmann::json>& events, const ReminderDecoder& decode);

// Reads a batch of the person's own sealed records in one step under the identity lock, with
// the keys formed once for the whole batch; the reading rules belong to the caller.
using OwnRecordsReader = std::function<std::expected<nlohmann::json, std::string>(const OwnRecordKeys& keys)>;
std::expected<nlohmann::json, std::string> identity_read_own_records(const IdentityHost& host,
                                                                     const OwnRecordsReader& read);

// The reminder payload sealed with NIP-44 to the person's own key; "Could not encrypt reminder"
// when that fails.
std::expected<std::string, std::string> identity_encrypt_reminder(const IdentityHost& host,
                                                                  std::string_view plaintext);

// The d tag of the agent's memory entry `slug`: HMAC-SHA-256 under the NIP-44 conversation key of
// the person and the agent over "agent-memory/v1/d-tag", a zero byte and the slug, in hex.
// "Invalid memory target" when the agent key is not a curve point.
std::expected<std::string, std::string> identity_memory_address(const IdentityHost& host,
                                                                std::string_view agent_public_key,
                                                                std::string_view slug);

// Whether an agent observer event is judged by the live freshness window or replayed from history.
enum class ObserverTiming { Live, Replay };

// Opens an agent observer event addressed to the person into the agent event record
// ({"agent", "createdAt", "plaintext"}) or its failure text; the observer rules belong to the
// agent commands, which hand it over.
using ObserverDecoder = std::function<std::expected<nlohmann::json, std::string>(
    const SecretBytes& secret_key, const std::string& public_key_text, const nlohmann::json& event,
    ObserverTiming timing)>;

// The agent event record of one observer event, opened live; an event whose kind is not the
// observer envelope's 24200 is "Invalid observer envelope" before anything is opened.
std::expected<nlohmann::json, std::string> identity_open_observer_event(const IdentityHost& host,
                                                                        const nlohmann::json& event,
                                                                        const ObserverDecoder& decode);

// Decodes a page of an agent's memory events with the query that fetched them into the memory
// entries, or its failure text; the memory rules belong to the memory read, which hands it over.
using MemoryDecoder = std::function<std::expected<nlohmann::json, std::string>(
    const SecretBytes& secret_key, const std::string& public_key_text, const nlohmann::json& events,
    const nlohmann::json& query)>;

// The memory entries of one page, decoded under the identity lock.
std::expected<nlohmann::json, std::string> identity_decode_memory_entries(const IdentityHost& host,
                                                                          const nlohmann::json& events,
                                                                          const nlohmann::json& query,
                                                                          const MemoryDecoder& decode);

// The account record for a paired phone (see pairing_account_payload_json), only while the
// person who began the pairing is still the one signed in.
std::expected<SecretBytes, std::string> identity_pairing_account(const IdentityHost& host,
                                                                 std::string_view expected_public_key,
                                                                 std::string_view relay_url);

}  // namespace zuvo::app::identity
