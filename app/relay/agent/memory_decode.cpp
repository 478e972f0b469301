/*
 * Opens the elements of a relay page as memory entries and merges them into the shared collector.
 * Each element is read as an event, checked as a signed envelope, matched to the viewer and agent,
 * decrypted, and tied back to its public address by the slug found inside. A refused element marks
 * the answer partial, whereas an identity problem fails the page. The collector's lock is taken in
 * short stretches around its fields and released while events are opened.
 */
#include "app/relay/agent/memory_decode.hpp"

#include "app/identity/identity_texts.hpp"
#include "app/relay/agent/agent_envelope.hpp"
#include "app/relay/agent/memory_reply.hpp"
#include "core/crypto/agent_memory_slug.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/writer.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay::agent {
namespace {

constexpr std::string_view invalid_memory_envelope_error = "Invalid memory envelope";
constexpr std::string_view invalid_memory_slug_error = "Invalid memory slug";
constexpr std::string_view invalid_memory_address_error = "Invalid memory address";
// The payload starts with its version byte, so the nonce fills bytes 1 to 32.
constexpr std::size_t nonce_offset = 1;
constexpr std::size_t nonce_size = 32;

std::expected<crypto::AgentEvent, std::string> read_element(const MemoryElement& element) {
    if (!element) {
        return failure(invalid_memory_envelope_error);
    }
    // An event may come as an object or as an array; the array goes straight to the shared reader
    // because the other one takes objects alone.
    auto event =
        element->is_array() ? crypto::read_agent_event_value(*element) : read_signed_event_value(*element);
    if (!event) {
        return failure(invalid_memory_envelope_error);
    }
    return std::move(*event);
}

// The plaintext of a payload written exactly as the agent's encoder writes it: padded standard
// base64 that encodes back to itself, and bytes that its own nonce re-encrypts to, so no two
// texts of one entry can both be accepted.
std::expected<std::string, std::string> open_canonical_payload(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view content) {
    auto bytes = text::base64_decode(content);
    // The strict decoder accepts one text per byte string, and the re-encryption below is compared
    // as text, so the padded form is checked there too.
    if (!bytes || bytes->size() < nonce_offset + nonce_size || bytes->front() != 2) {
        return failure(invalid_memory_envelope_error);
    }
    auto plaintext = crypto::nip44_decrypt_payload(conversation_key, *bytes);
    if (!plaintext) {
        return failure(invalid_memory_envelope_error);
    }
    std::string text(plaintext->begin(), plaintext->end());
    if (!text::is_valid_utf8(text)) {
        return failure(invalid_memory_envelope_error);
    }
    // With the nonce fixed, NIP-44 encryption is deterministic, so an honest payload comes out as
    // the same text. Any difference in padding or base64 spelling shows up in the comparison.
    const auto again = crypto::nip44_encrypt_with_conversation_key(
        conversation_key, *plaintext,
        std::span<const std::uint8_t, nonce_size>(bytes->data() + nonce_offset, nonce_size));
    if (!again || *again != content) {
        return failure(invalid_memory_envelope_error);
    }
    return text;
}

// The collector's conversation key, derived on the first page of the read.
std::expected<SecretBytes, std::string> read_conversation_key(MemoryCollector& collector,
                                                              std::span<const std::uint8_t> secret_key,
                                                              const MemoryPageScope& scope) {
    {
        // The key is returned as a copy, so the caller can use it without holding the lock.
        const std::lock_guard held(collector.lock);
        if (collector.conversation_key) {
            return *collector.conversation_key;
        }
    }
    // The lock is free during derivation. Should two jobs derive at once, they store the same key,
    // since both were checked against the same viewer and agent.
    const auto agent_key = crypto::parse_public_key_hex(scope.agent);
    if (!agent_key) {
        return failure(invalid_memory_target_error);
    }
    auto conversation_key = crypto::nip44_conversation_key(secret_key, *agent_key);
    // The length test is what allows `decode_agent_memories` to view the key as a fixed span of 32
    // bytes.
    if (!conversation_key || conversation_key->size() != 32) {
        return failure(invalid_memory_target_error);
    }
    const std::lock_guard held(collector.lock);
    collector.conversation_key = *conversation_key;
    return std::move(*conversation_key);
}

}  // namespace

// Public checks come before decryption, and the checks on the decrypted body come last. The first
// one that fails decides the error text.
std::expected<MemoryVersion, std::string> open_memory_event(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view viewer, std::string_view agent,
    const MemoryElement& element) {
    auto event = read_element(element);
    if (!event) {
        return std::unexpected(std::move(event.error()));
    }
    if (auto checked = check_agent_envelope(*event); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const auto d_tags = tags_named(*event, "d");
    // The order of these tests matters: the count and the length of the "d" tag are settled before
    // its second element is read.
    if (event->kind != agent_memory_kind || event->pubkey != agent || d_tags.size() != 1 ||
        d_tags.front()->size() < 2 || !has_unique_tag_value(*event, "p", viewer) ||
        !text::is_lower_hex((*d_tags.front())[1], 64)) {
        return failure(invalid_memory_envelope_error);
    }
    // This refers into the event's own tags, so the event must stay in place until the address is
    // compared below.
    const std::string& address = (*d_tags.front())[1];
    auto plaintext = open_canonical_payload(conversation_key, event->content);
    if (!plaintext) {
        return std::unexpected(std::move(plaintext.error()));
    }
    auto body = parse_memory_body(*plaintext);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    // A body that is not an object takes the end iterator, so the next test refuses it together
    // with a missing slug.
    const auto slug = body->is_object() ? body->find("slug") : body->end();
    if (slug == body->end() || !slug->is_string() ||
        !crypto::is_memory_slug(slug->get_ref<const std::string&>())) {
        return failure(invalid_memory_slug_error);
    }
    const std::string& slug_text = slug->get_ref<const std::string&>();
    // The "d" tag is derived from the conversation key and the slug. Recomputing it binds the
    // encrypted slug to the public address; without this an entry could sit under one address and
    // claim the slug of another.
    if (crypto::agent_memory_d_tag(conversation_key, slug_text) != address) {
        return failure(invalid_memory_address_error);
    }
    // The "core" slug keeps its text in "profile", which must be a string. Other slugs use
    // "value", where null is accepted and later hides the slug.
    const bool profile = slug_text == "core";
    const auto content = body->find(profile ? "profile" : "value");
    if (content == body->end() || !(content->is_string() || (!profile && content->is_null()))) {
        return failure(invalid_memory_body_error);
    }
    nlohmann::json entry{
        {"body", *content}, {"createdAt", event->created_at}, {"eventId", event->id}, {"slug", slug_text}};
    // Measured here, before the entry is moved into the version.
    const std::uint64_t entry_size = json::dump(entry).size();
    return MemoryVersion{event->id, event->created_at, std::move(entry), entry_size};
}

std::expected<void, std::string> decode_agent_memories(MemoryCollector& collector,
                                                       std::span<const std::uint8_t> secret_key,
                                                       std::string_view current_public_key,
                                                       const MemoryPageScope& scope,
                                                       const std::vector<MemoryElement>& page) {
    // The signed-in person can change between pages, so this runs for each page before any key is
    // derived or reused.
    if (!text::is_lower_hex(scope.agent, 64) || current_public_key != scope.viewer ||
        scope.viewer == scope.agent) {
        return failure(invalid_memory_target_error);
    }
    if (!crypto::is_valid_secret_key(secret_key)) {
        return failure(identity::invalid_identity_text);
    }
    ZUVO_ASSIGN_OR_RETURN(const SecretBytes conversation_key,
                          read_conversation_key(collector, secret_key, scope));
    // The span borrows from `conversation_key`, which therefore has to outlive the loop.
    const std::span<const std::uint8_t, 32> key(conversation_key.bytes().data(), 32);
    for (const MemoryElement& element : page) {
        {
            // Stop and deadline are looked at before each element, so a late job overruns by one
            // element at most. The inner scope releases the lock before the costly opening.
            const std::lock_guard held(collector.lock);
            if (collector.stop) {
                return {};
            }
            if (scope.clock->now() >= scope.deadline) {
                collector.partial = true;
                return {};
            }
        }
        auto version = open_memory_event(key, scope.viewer, scope.agent, element);
        const std::lock_guard held(collector.lock);
        if (!version) {
            // One refused event does not end the page; the entries after it still count.
            collector.partial = true;
            continue;
        }
        const std::string slug = version->entry.at("slug").get<std::string>();
        merge_memory_version(collector, slug, std::move(*version));
        if (collector.stop) {
            return {};
        }
    }
    return {};
}

}  // namespace zuvo::app::relay::agent
