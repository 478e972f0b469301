/*
 * Turns one memory entry into a signed event whose content the agent and its owner can both
 * decrypt. agent_memory_event checks the inputs, derives a conversation key from the agent's
 * secret and the owner's public key, and uses that key for both the "d" tag and the encryption.
 * The value is wrapped in JSON, measured, sealed and then signed, and the first failing step
 * returns its error. check_memory_envelope applies the same text and size checks without needing a
 * key.
 */
#include "agent-controller/secret/memory_event.hpp"

#include <array>

#include "agent-controller/config/agent_text.hpp"
#include "agent-controller/secret/agent_signing.hpp"
#include "core/crypto/agent_memory_slug.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/writer.hpp"
#include "core/text/byte_view.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::secret {
namespace {

// A coarse cap applied before any key work; a value of exactly this size still cannot fit the
// envelope, whose limit is one byte lower.
constexpr std::size_t value_limit = 65'536;
constexpr std::size_t envelope_limit = 65'535;
constexpr std::string_view core_address = "core";

std::string write_envelope(std::string_view address, std::string_view value) {
    std::string envelope;
    // Keys and punctuation take 22 bytes, or 24 for the core address, so 32 avoids a reallocation
    // unless escaping lengthens the text.
    envelope.reserve(value.size() + address.size() + 32);
    json::Writer writer(envelope);
    writer.open_object();
    // The core address with value "Hi" gives {"profile":"Hi","slug":"core"}; another address puts
    // "slug" first and stores the text under "value".
    if (address == core_address) {
        writer.next_item(true);
        writer.write_key("profile");
        writer.write_string(value);
        writer.next_item(false);
        writer.write_key("slug");
        writer.write_string(core_address);
    } else {
        writer.next_item(true);
        writer.write_key("slug");
        writer.write_string(address);
        writer.next_item(false);
        writer.write_key("value");
        writer.write_string(value);
    }
    writer.close_object(false);
    return envelope;
}

// The envelope's compact text once the value passes the text rule and the envelope fits.
std::expected<std::string, std::string> checked_envelope(std::string_view address, std::string_view value) {
    ZUVO_RETURN_IF_ERROR(config::check_agent_text(value, config::LineBreaks::Allowed));
    std::string envelope = write_envelope(address, value);
    // Measured after escaping: a line break takes at least two bytes in JSON, so a value below the
    // limit can still be refused here.
    if (envelope.size() > envelope_limit) {
        return failure(memory_envelope_too_large_text);
    }
    return envelope;
}

// The NIP-44 payload of the envelope under a fresh nonce. The envelope is taken over, so its text is
// gone before the event is signed and a large entry holds less memory at once.
std::expected<std::string, std::string> seal_envelope(const SecretBytes& conversation_key,
                                                      std::string envelope, crypto::RandomSource& random) {
    // The conversation key is the same for each entry between this agent and owner, so the nonce
    // must be new each time.
    std::array<std::uint8_t, 32> nonce{};
    if (!random.fill(nonce)) {
        return failure(memory_encryption_failed_text);
    }
    auto content = crypto::nip44_encrypt_with_conversation_key(
        std::span<const std::uint8_t, 32>(conversation_key.data(), 32), text::bytes_of(envelope), nonce);
    if (!content) {
        return failure(memory_encryption_failed_text);
    }
    return std::move(*content);
}

}  // namespace

std::expected<void, std::string> check_memory_envelope(std::string_view address, std::string_view value) {
    ZUVO_RETURN_IF_ERROR(checked_envelope(address, value));
    return {};
}

std::expected<crypto::SignedEvent, std::string> agent_memory_event(
    const AgentKey& key, std::string_view owner, std::string_view address, std::string_view value,
    std::uint64_t created_at, crypto::RandomSource& random) {
    if (!text::is_lower_hex(owner, 64) || !crypto::is_memory_slug(address) || value.size() > value_limit) {
        return failure(invalid_memory_entry_text);
    }
    const auto secret_key = agent_secret_key(key.secret.bytes());
    if (!secret_key) {
        return std::unexpected(secret_key.error());
    }
    const auto owner_key = crypto::parse_public_key_hex(owner);
    if (!owner_key) {
        return failure(invalid_memory_owner_text);
    }
    const auto conversation_key = crypto::nip44_conversation_key(secret_key->bytes(), *owner_key);
    // The fixed-size spans made from this key, here and in seal_envelope, are undefined for any
    // length but 32.
    if (!conversation_key || conversation_key->size() != 32) {
        return failure(invalid_memory_owner_text);
    }
    // Depends only on the conversation key and the address, so a later event for the same address
    // carries the same "d" tag and can replace the earlier one.
    std::string d_tag =
        crypto::agent_memory_d_tag(std::span<const std::uint8_t, 32>(conversation_key->data(), 32), address);
    ZUVO_ASSIGN_OR_RETURN(std::string envelope, checked_envelope(address, value));
    ZUVO_ASSIGN_OR_RETURN(std::string content, seal_envelope(*conversation_key, std::move(envelope), random));
    std::vector<crypto::Tag> tags{{"d", std::move(d_tag)}, {"p", std::string(owner)}};
    return sign_agent_event_at(key, snapshot_memory_kind, std::move(content), std::move(tags), created_at);
}

}  // namespace zuvo::agent_controller::secret
