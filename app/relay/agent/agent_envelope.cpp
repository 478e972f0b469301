/*
 * Reads signed agent events from JSON and checks them before memory decoding looks at what they
 * carry. An event is first read by shape, then held to size and hex tests, then to its id,
 * recomputed from its fields, and last to its signature over that same digest. The tag lookups
 * verify nothing themselves, so they belong after the envelope check.
 */
#include "app/relay/agent/agent_envelope.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/json/messages.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::relay::agent {
namespace {

// Together these cap the tag text to be hashed at 64 x 16 x 4096 bytes, which is 4 MiB.
constexpr std::size_t tag_count_limit = 64;
constexpr std::size_t tag_element_count_limit = 16;
constexpr std::size_t tag_element_size_limit = 4096;
constexpr std::size_t signature_text_size = 128;

std::unexpected<std::string> refused() {
    return std::unexpected(std::string(invalid_agent_envelope_error));
}

bool tags_within_limits(const std::vector<crypto::Tag>& tags) {
    if (tags.size() > tag_count_limit) {
        return false;
    }
    return std::ranges::all_of(tags, [](const crypto::Tag& tag) {
        return tag.size() <= tag_element_count_limit &&
               std::ranges::all_of(
                   tag, [](const std::string& element) { return element.size() <= tag_element_size_limit; });
    });
}

// The digest is SHA-256 over the NIP-01 array, so field order and JSON spacing or escaping decide
// whether an id matches.
crypto::Digest commitment_digest(const crypto::AgentEvent& event) {
    // Starting from an explicit array makes an event without tags write [] and not null, which
    // would hash differently.
    nlohmann::json tags = nlohmann::json::array();
    for (const crypto::Tag& tag : event.tags) {
        tags.push_back(tag);
    }
    const std::string commitment = json::dump(nlohmann::json::array(
        {0, event.pubkey, event.created_at, event.kind, std::move(tags), event.content}));
    return crypto::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(commitment.data()), commitment.size()));
}

}  // namespace

std::expected<crypto::AgentEvent, std::string> read_signed_event_value(const nlohmann::json& value) {
    // Arrays are refused here because the shared reader below is also used for the array form.
    if (!value.is_object()) {
        return std::unexpected(json::invalid_type(json::describe_value(value), "struct AgentEvent"));
    }
    return crypto::read_agent_event_value(value);
}

std::expected<void, std::string> check_agent_envelope(const crypto::AgentEvent& event) {
    if (!text::is_lower_hex(event.id, 64) || !text::is_lower_hex(event.pubkey, 64) ||
        event.sig.size() != signature_text_size || event.content.size() > agent_content_limit ||
        !tags_within_limits(event.tags)) {
        return refused();
    }
    const crypto::Digest digest = commitment_digest(event);
    if (text::hex_encode(digest) != event.id) {
        return refused();
    }
    if (!crypto::schnorr_verify_hex(event.pubkey, digest, event.sig)) {
        return refused();
    }
    return {};
}

// The pointers lead into `event.tags`, so they hold as long as the event lives and its tags stay
// unchanged.
std::vector<const std::vector<std::string>*> tags_named(const crypto::AgentEvent& event,
                                                        std::string_view name) {
    std::vector<const std::vector<std::string>*> named;
    for (const crypto::Tag& tag : event.tags) {
        if (!tag.empty() && tag.front() == name) {
            named.push_back(&tag);
        }
    }
    return named;
}

// Two "p" tags fail even if both hold `value`, while one tag with extra elements after the value
// passes.
bool has_unique_tag_value(const crypto::AgentEvent& event, std::string_view name, std::string_view value) {
    const auto named = tags_named(event, name);
    return named.size() == 1 && named.front()->size() >= 2 && (*named.front())[1] == value;
}

}  // namespace zuvo::app::relay::agent
