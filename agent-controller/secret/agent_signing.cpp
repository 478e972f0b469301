/*
 * Builds and signs Nostr events under an agent's key. Each signing route ends in
 * sign_agent_event_at, which hashes the parts into the event id, signs that id and returns both in
 * hexadecimal; the other functions choose created_at and prepare the tags before calling it. The
 * time and the nonce come from sources the caller passes in, so nothing is kept between calls. A
 * failed clock or random read returns its error text before anything is signed.
 */
#include "agent-controller/secret/agent_signing.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/byte_view.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::secret {
namespace {

constexpr std::uint16_t large_record_kind = 45010;
constexpr std::uint16_t http_authorization_kind = 27235;

// What the BIP-340 nonce function mixes in: nothing random, so signatures are deterministic.
constexpr std::array<std::uint8_t, 32> zero_auxiliary_data{};

// Emptiness is tested first because front() on an empty tag is undefined.
bool starts_with_name(const crypto::Tag& tag, std::string_view name) {
    return !tag.empty() && tag.front() == name;
}

void apply_milliseconds_rule(std::vector<crypto::Tag>& tags, std::uint16_t kind, std::uint32_t milliseconds) {
    // Removal comes before the kind check, so kind 45010 and events without an "h" tag lose the
    // caller's "ms" tags too.
    std::erase_if(tags, [](const crypto::Tag& tag) { return starts_with_name(tag, "ms"); });
    const bool has_group =
        std::ranges::any_of(tags, [](const crypto::Tag& tag) { return starts_with_name(tag, "h"); });
    // With milliseconds 42, the tags ["h","g"], ["ms","5"] become ["h","g"], ["ms","42"]; the
    // number is not padded with zeros.
    if (kind != large_record_kind && has_group) {
        tags.push_back({"ms", std::to_string(milliseconds)});
    }
}

}  // namespace

std::expected<AgentTime, std::string> read_agent_clock(const WallClock& clock) {
    const auto since_epoch = clock.now().time_since_epoch();
    // A negative count cast to an unsigned type would become a huge timestamp.
    if (since_epoch < std::chrono::system_clock::duration::zero()) {
        return std::unexpected(std::string(clock_unavailable_text));
    }
    // A reading of 12.345678 s splits into 12 and 345; the remainder is under one second, so
    // milliseconds stay within 0 to 999.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(since_epoch - seconds);
    return AgentTime{static_cast<std::uint64_t>(seconds.count()),
                     static_cast<std::uint32_t>(milliseconds.count())};
}

std::uint64_t stamp_after(std::uint64_t now, std::uint64_t earlier) {
    // Adding one to the largest value would wrap to 0 and let an older `now` win. Otherwise now
    // 100 with earlier 100 gives 101, and now 100 with earlier 50 gives 100.
    const std::uint64_t next = earlier == std::numeric_limits<std::uint64_t>::max() ? earlier : earlier + 1;
    return std::max(now, next);
}

std::expected<crypto::SignedEvent, std::string> sign_agent_event_at(const AgentKey& key, std::uint16_t kind,
                                                                    std::string content,
                                                                    std::vector<crypto::Tag> tags,
                                                                    std::uint64_t created_at) {
    // The id is computed over this template, and the same tags and content are moved into the
    // result only after signing, so the returned event matches its id.
    crypto::EventTemplate event{created_at, kind, std::move(tags), std::move(content)};
    const auto id = crypto::event_id(key.pubkey, event);
    if (!id) {
        return std::unexpected(id.error());
    }
    // The key pair is the key's own; the copy made for the signature is wiped inside.
    const auto signature = crypto::schnorr_sign_with_key_pair(key.key_pair, *id, zero_auxiliary_data);
    if (!signature) {
        return std::unexpected(std::string(invalid_agent_key_text));
    }
    return crypto::SignedEvent{
        .id = text::hex_encode(*id),
        .pubkey = key.pubkey,
        .created_at = created_at,
        .kind = kind,
        .tags = std::move(event.tags),
        .content = std::move(event.content),
        .sig = text::hex_encode(*signature),
    };
}

std::expected<crypto::SignedEvent, std::string> sign_agent_event_with_key(
    const AgentKey& key, std::uint16_t kind, std::string content, std::vector<crypto::Tag> tags,
    std::optional<std::uint64_t> earlier, const WallClock& clock) {
    const auto now = read_agent_clock(clock);
    if (!now) {
        return std::unexpected(now.error());
    }
    // When the clock lags behind `earlier`, the stamp runs ahead of it: now 90 with earlier 100
    // gives 101.
    const std::uint64_t created_at = earlier ? stamp_after(now->seconds, *earlier) : now->seconds;
    return sign_agent_event_at(key, kind, std::move(content), std::move(tags), created_at);
}

std::expected<crypto::SignedEvent, std::string> sign_agent_event_now(const AgentKey& key, std::uint16_t kind,
                                                                     std::string content,
                                                                     std::vector<crypto::Tag> tags,
                                                                     const WallClock& clock) {
    const auto now = read_agent_clock(clock);
    if (!now) {
        return std::unexpected(now.error());
    }
    // The tag and created_at share one clock reading, and the tags must be final before signing
    // because the id covers them.
    apply_milliseconds_rule(tags, kind, now->milliseconds);
    return sign_agent_event_at(key, kind, std::move(content), std::move(tags), now->seconds);
}

std::expected<crypto::SignedEvent, std::string> nip98_authorization(const AgentKey& key, std::string_view url,
                                                                    std::string_view body,
                                                                    const AgentSources& sources) {
    std::array<std::uint8_t, 16> nonce{};
    if (!sources.random.fill(nonce)) {
        return std::unexpected(std::string(random_source_unavailable_text));
    }
    // The payload hash covers the body bytes as passed, so the request has to send exactly those
    // bytes.
    std::vector<crypto::Tag> tags{
        {"u", std::string(url)},
        {"method", "POST"},
        {"payload", text::hex_encode(crypto::sha256(text::bytes_of(body)))},
        {"nonce", text::hex_encode(nonce)},
    };
    return sign_agent_event_with_key(key, http_authorization_kind, "", std::move(tags), std::nullopt,
                                     sources.clock);
}

}  // namespace zuvo::agent_controller::secret
