#include "agent-controller/secret/memory_event.hpp"

#include <algorithm>
#include <array>

#include "agent-controller/config/agent_text.hpp"
#include "agent-controller/secret/agent_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/expected_macros.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::secret {
namespace {

constexpr std::size_t address_limit = 255;
constexpr std::size_t segment_limit = 64;
constexpr std::size_t value_limit = 65'536;
constexpr std::size_t envelope_limit = 65'535;
constexpr std::string_view core_address = "core";
constexpr std::string_view entry_prefix = "mem/";
// The digest's domain, with the zero byte that ends it.
constexpr std::string_view address_tag_domain{"agent-memory/v1/d-tag\0", 22};

bool is_segment_character(char character) {
    return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') ||
           character == '-' || character == '_';
}

bool is_segment(std::string_view segment) {
    if (segment.empty() || segment.size() > segment_limit || segment.front() == '-' ||
        segment.front() == '_') {
        return false;
    }
    return std::ranges::all_of(segment, is_segment_character);
}

std::unexpected<std::string> failure(std::string_view text) {
    return std::unexpected(std::string(text));
}

std::string write_envelope(std::string_view address, std::string_view value) {
    std::string envelope;
    envelope.reserve(value.size() + address.size() + 32);
    json::Writer writer(envelope);
    writer.open_object();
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

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string address_tag(const SecretBytes& conversation_key, std::string_view address) {
    std::string message(address_tag_domain);
    message += address;
    return text::hex_encode(crypto::hmac_sha256(conversation_key.bytes(), bytes_of(message)));
}

// The envelope's compact text once the value passes the text rule and the envelope fits.
std::expected<std::string, std::string> checked_envelope(std::string_view address, std::string_view value) {
    ZUVO_RETURN_IF_ERROR(config::check_agent_text(value, config::LineBreaks::Allowed));
    std::string envelope = write_envelope(address, value);
    if (envelope.size() > envelope_limit) {
        return failure(memory_envelope_too_large_text);
    }
    return envelope;
}

// The NIP-44 payload of the envelope under a fresh nonce. The envelope is taken over, so its text is
// gone before the event is signed and a large entry holds less memory at once.
std::expected<std::string, std::string> seal_envelope(const SecretBytes& conversation_key,
                                                      std::string envelope, crypto::RandomSource& random) {
    std::array<std::uint8_t, 32> nonce{};
    if (!random.fill(nonce)) {
        return failure(memory_encryption_failed_text);
    }
    auto content = crypto::nip44_encrypt_with_conversation_key(
        std::span<const std::uint8_t, 32>(conversation_key.data(), 32), bytes_of(envelope), nonce);
    if (!content) {
        return failure(memory_encryption_failed_text);
    }
    return std::move(*content);
}

}  // namespace

bool is_memory_address(std::string_view address) {
    if (address == core_address) {
        return true;
    }
    if (address.size() > address_limit || !address.starts_with(entry_prefix)) {
        return false;
    }
    std::string_view rest = address.substr(entry_prefix.size());
    for (;;) {
        const std::size_t slash = rest.find('/');
        if (!is_segment(rest.substr(0, slash))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(slash + 1);
    }
}

std::expected<void, std::string> check_memory_envelope(std::string_view address, std::string_view value) {
    ZUVO_RETURN_IF_ERROR(checked_envelope(address, value));
    return {};
}

std::expected<crypto::SignedEvent, std::string> agent_memory_event(
    const AgentKey& key, std::string_view owner, std::string_view address, std::string_view value,
    std::uint64_t created_at, crypto::RandomSource& random) {
    if (!text::is_lower_hex(owner, 64) || !is_memory_address(address) || value.size() > value_limit) {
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
    if (!conversation_key || conversation_key->size() != 32) {
        return failure(invalid_memory_owner_text);
    }
    std::string d_tag = address_tag(*conversation_key, address);
    ZUVO_ASSIGN_OR_RETURN(std::string envelope, checked_envelope(address, value));
    ZUVO_ASSIGN_OR_RETURN(std::string content, seal_envelope(*conversation_key, std::move(envelope), random));
    std::vector<crypto::Tag> tags{{"d", std::move(d_tag)}, {"p", std::string(owner)}};
    return sign_agent_event_at(key, snapshot_memory_kind, std::move(content), std::move(tags), created_at);
}

}  // namespace zuvo::agent_controller::secret
