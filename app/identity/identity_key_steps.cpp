/*
 * Carries out the uses of the signed-in key: signing proofs, opening and sealing records, deriving
 * memory addresses and handing the account to a phone. Each operation goes through
 * `identity_run_blocking`, directly or by way of `run_with_own_record_keys`, so its checks and its
 * use of the key happen in one step under the identity lock. A failed check answers with a fixed
 * text before the key is used. Decoding is left to callables passed in by the caller; they run
 * under the same lock, which is not recursive, so they must not start another step on the same
 * host.
 */
#include "app/identity/identity_key_steps.hpp"

#include <span>

#include "app/identity/account_keys.hpp"
#include "app/identity/identity_texts.hpp"
#include "app/identity/private_record_opening.hpp"
#include "app/records/pairing_account.hpp"
#include "core/crypto/agent_memory_slug.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "core/crypto/nip44.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/expected_macros.hpp"
#include "core/text/hex.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::string_view owner_resolution_required_text = "Explicit owner zuvo resolution required";
constexpr std::string_view reminder_encryption_failed_text = "Could not encrypt reminder";
constexpr std::string_view account_changed_text = "The active account changed. Reopen Pair mobile.";
constexpr std::string_view account_unreadable_text = "Couldn’t read your Zuvo account.";
constexpr std::int64_t observer_envelope_kind = 24200;

// Hashes the text's bytes as given, without normalising them: two spellings of one relay address,
// say with and without a closing slash, give different digests.
crypto::Digest sha256_of_text(std::string_view text) {
    return crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The key was already checked to form a public key, so only a broken key pair lands here. The
// public key the step was given spares deriving it a second time.
std::expected<SecretBytes, std::string> own_record_conversation_key(const SecretBytes& secret_key,
                                                                    const std::string& public_key_text) {
    const auto public_key = crypto::parse_public_key_hex(public_key_text);
    if (!public_key) {
        return std::unexpected(std::string(unusable_key_text));
    }
    auto key = crypto::nip44_conversation_key(secret_key.bytes(), *public_key);
    if (!key) {
        return std::unexpected(std::string(unusable_key_text));
    }
    return std::move(*key);
}

// Runs `work` (const OwnRecordKeys& -> Result) with the keys of the person's own records: the
// signed-in keys and the conversation key to oneself, formed once for the whole step.
template <typename Result, typename Work>
Result run_with_own_record_keys(const IdentityHost& host, Work work) {
    return identity_run_blocking(
        host, [&](const SecretBytes& secret_key, const std::string& public_key) -> Result {
            ZUVO_ASSIGN_OR_RETURN(const auto conversation_key,
                                  own_record_conversation_key(secret_key, public_key));
            // The conversation key is passed as a view of a local of this lambda, so `work` must
            // be done with it when it returns, and its answer must not point into the keys.
            return work(OwnRecordKeys{secret_key, public_key, conversation_key.bytes().first<32>()});
        });
}

bool is_signable_log_target(const LogProofTarget& target, const std::string& own_public_key) {
    // Both relay texts must match exactly. Only `community_relay` enters the id and the signed
    // message, so a different `target_relay` would otherwise go unnoticed.
    if (target.target_relay != target.community_relay) {
        return false;
    }
    if (!text::is_lower_hex(target.pubkey, 64) || target.pubkey == own_public_key) {
        return false;
    }
    // The id is derived from the other fields, so it can be recomputed here: 64 hex characters of
    // the key, a dash, and 64 for the 32-byte digest, 129 in all. An id made for another key or
    // relay doesn't match.
    if (target.id != target.pubkey + "-" + text::hex_encode(sha256_of_text(target.community_relay))) {
        return false;
    }
    return text::is_lowercase_uuid(target.nonce);
}

// Signs exactly the bytes of `text`, so the caller must have built the whole message, prefix
// included; whoever verifies it has to rebuild the same bytes.
std::expected<std::string, std::string> sign_proof_text(const SecretBytes& secret_key,
                                                        std::string_view text) {
    auto signature = crypto::schnorr_sign_message_hex(
        secret_key.bytes(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!signature) {
        return std::unexpected(std::string(invalid_identity_text));
    }
    return std::move(*signature);
}

}  // namespace

std::expected<std::string, std::string> identity_viewer_key(const IdentityHost& host) {
    return identity_run_blocking(host, [](const SecretBytes&, const std::string& public_key) {
        return std::expected<std::string, std::string>(public_key);
    });
}

std::expected<std::string, std::string> identity_log_proof(const IdentityHost& host,
                                                           const LogProofTarget& target) {
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<std::string, std::string> {
            if (!is_signable_log_target(target, public_key)) {
                return std::unexpected(std::string(log_unavailable_text));
            }
            // Relay addresses contain colons themselves, yet the message splits in one way only:
            // after the check above the id (129 characters), the key (64) and the nonce (36) have
            // fixed lengths, which leaves the relay as the one part of free length.
            const std::string message = "zuvo-app:harness-log:v1:" + target.id + ":" + target.pubkey + ":" +
                                        target.community_relay + ":" + target.nonce;
            return sign_proof_text(secret_key, message);
        });
}

std::expected<AgentResolutionProof, std::string> identity_agent_resolution(
    const IdentityHost& host, const AgentResolutionTarget& target) {
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<AgentResolutionProof, std::string> {
            // The caller names the owner, and it must be the account signed in at this moment. The
            // agent's key must be well formed and differ from the owner's, and the choice must be
            // confirmed. A miss on any of these gets the same text.
            if (target.owner != public_key || !text::is_lower_hex(target.pubkey, 64) ||
                target.pubkey == public_key || !target.confirmed) {
                return std::unexpected(std::string(owner_resolution_required_text));
            }
            auto signature = sign_proof_text(
                secret_key, "nostr:agent-community:" + target.pubkey + ":" + target.relay_url);
            if (!signature) {
                return std::unexpected(std::move(signature.error()));
            }
            return AgentResolutionProof{public_key, std::move(*signature)};
        });
}

std::expected<std::optional<nlohmann::json>, std::string> identity_decode_reminder_event(
    const IdentityHost& host, const nlohmann::json& event, const ReminderDecoder& decode) {
    return run_with_own_record_keys<std::expected<std::optional<nlohmann::json>, std::string>>(
        host, [&](const OwnRecordKeys& keys) { return decode(keys, event); });
}

std::expected<nlohmann::json, std::string> identity_decode_reminders(
    const IdentityHost& host, const std::vector<nlohmann::json>& events, const ReminderDecoder& decode) {
    return run_with_own_record_keys<std::expected<nlohmann::json, std::string>>(
        host, [&](const OwnRecordKeys& keys) {
            nlohmann::json reminders = nlohmann::json::array();
            // An event that the decoder gives no result for is left out without failing the
            // others, and the rest keep their order: if the second of three is refused, the array
            // holds the first and the third. An empty list gives an empty array, though somebody
            // must still be signed in.
            for (const nlohmann::json& event : events) {
                if (auto reminder = decode(keys, event)) {
                    reminders.push_back(std::move(*reminder));
                }
            }
            return reminders;
        });
}

std::expected<nlohmann::json, std::string> identity_read_own_records(const IdentityHost& host,
                                                                     const OwnRecordsReader& read) {
    return run_with_own_record_keys<std::expected<nlohmann::json, std::string>>(host, read);
}

std::expected<std::string, std::string> identity_encrypt_reminder(const IdentityHost& host,
                                                                  std::string_view plaintext) {
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key, const std::string&) -> std::expected<std::string, std::string> {
            // The random source supplies a nonce for each seal, so the same reminder sealed twice
            // gives different payloads.
            auto payload = crypto::nip44_seal_to_self(secret_key.bytes(), plaintext, host.random());
            if (!payload) {
                return std::unexpected(std::string(reminder_encryption_failed_text));
            }
            return std::move(*payload);
        });
}

std::expected<std::string, std::string> identity_memory_address(const IdentityHost& host,
                                                                std::string_view agent_public_key,
                                                                std::string_view slug) {
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key, const std::string&) -> std::expected<std::string, std::string> {
            const auto agent_key = crypto::parse_public_key_hex(agent_public_key);
            if (!agent_key) {
                return std::unexpected(std::string(invalid_memory_target_text));
            }
            // The conversation key is the same from both ends: the agent's secret key with the
            // person's public key gives it too. Both can therefore work out the same address from
            // the slug, without exchanging it.
            const auto conversation_key = crypto::nip44_conversation_key(secret_key.bytes(), *agent_key);
            if (!conversation_key) {
                return std::unexpected(std::string(invalid_memory_target_text));
            }
            return crypto::agent_memory_d_tag(std::span<const std::uint8_t, 32>(conversation_key->data(), 32),
                                              slug);
        });
}

std::expected<nlohmann::json, std::string> identity_open_observer_event(const IdentityHost& host,
                                                                        const nlohmann::json& event,
                                                                        const ObserverDecoder& decode) {
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<nlohmann::json, std::string> {
            // A value that isn't an object gets `event.end()`, the same as a missing `kind`, so
            // one comparison covers both. Only an integer passes: a `kind` of "24200" as text, or
            // 24200.0, is refused.
            const auto kind = event.is_object() ? event.find("kind") : event.end();
            if (kind == event.end() || !kind->is_number_integer() ||
                kind->get<std::int64_t>() != observer_envelope_kind) {
                return std::unexpected(std::string(invalid_observer_envelope_text));
            }
            return decode(secret_key, public_key, event, ObserverTiming::Live);
        });
}

std::expected<nlohmann::json, std::string> identity_decode_memory_entries(const IdentityHost& host,
                                                                          const nlohmann::json& events,
                                                                          const nlohmann::json& query,
                                                                          const MemoryDecoder& decode) {
    // The events and the query reach the decoder as they came, and its answer or error text is
    // returned unchanged, so their shape is for the decoder to judge.
    return identity_run_blocking(host, [&](const SecretBytes& secret_key, const std::string& public_key) {
        return decode(secret_key, public_key, events, query);
    });
}

std::expected<SecretBytes, std::string> identity_pairing_account(const IdentityHost& host,
                                                                 std::string_view expected_public_key,
                                                                 std::string_view relay_url) {
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<SecretBytes, std::string> {
            // The caller expects one account, and the person may have switched since. Comparing
            // inside the step that holds the key means the account can't change between this check
            // and the payload.
            if (public_key != expected_public_key) {
                return std::unexpected(std::string(account_changed_text));
            }
            // The phone is handed only a key that reads as a secret key.
            auto nsec = encode_private_key(secret_key.bytes());
            if (!nsec) {
                return std::unexpected(std::string(account_unreadable_text));
            }
            // The payload is built from the secret key's text, hence the `SecretBytes` result in
            // place of a plain string.
            return records::pairing_account_payload_json(relay_url, public_key, *nsec);
        });
}

}  // namespace zuvo::app::identity
