/*
 * Checks signed observer events and opens their encrypted content. The decoder runs the general
 * envelope check, then the clock, then the rules on kind, tags, date and size, and decrypts only
 * what passes them all. Each stage has its own error text, so the order decides which error a
 * caller sees when several things are wrong.
 */
#include "app/relay/agent/observer_event.hpp"

#include "app/identity/identity_texts.hpp"
#include "app/relay/agent/agent_envelope.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/failure.hpp"
#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay::agent {
namespace {

constexpr std::string_view invalid_encrypted_envelope_error = "Invalid encrypted agent envelope";
constexpr std::string_view invalid_observer_frame_error = "Invalid observer frame";
constexpr std::uint64_t live_window_seconds = 300;
constexpr std::uint64_t replay_age_seconds = 7'776'000;
constexpr std::size_t shortest_payload = 132;
constexpr std::size_t longest_plaintext = 65'535;

// Exactly one tag of the name, of exactly two elements, whose second element is `value`.
bool has_exact_pair(const crypto::AgentEvent& event, std::string_view name, std::string_view value) {
    const auto named = tags_named(event, name);
    // The size tests guard the indexing: a tag with only a name has no element 1.
    return named.size() == 1 && named.front()->size() == 2 && (*named.front())[1] == value;
}

bool within_window(std::uint64_t created_at, std::uint64_t now, bool replay) {
    // The allowance for a date ahead of the clock stays at 300 seconds in a replay too; only the
    // accepted age grows.
    if (created_at > now + live_window_seconds) {
        return false;
    }
    // The subtraction is unsigned and would wrap to a huge age for a date ahead of the clock, so
    // such an event counts as age 0.
    const std::uint64_t age = created_at > now ? 0 : now - created_at;
    return age <= (replay ? replay_age_seconds : live_window_seconds);
}

}  // namespace

std::expected<std::string, std::string> decrypt_observer_content(std::span<const std::uint8_t> secret_key,
                                                                 std::string_view author,
                                                                 std::string_view content) {
    // The secret key is judged before the author, so a bad identity is reported as such even when
    // the author key is malformed as well.
    if (!crypto::is_valid_secret_key(secret_key)) {
        return failure(identity::invalid_identity_text);
    }
    const auto author_key = crypto::parse_public_key_hex(author);
    if (!author_key) {
        return failure(invalid_agent_envelope_error);
    }
    const auto plaintext = crypto::nip44_decrypt(secret_key, *author_key, content);
    if (!plaintext) {
        return failure(invalid_encrypted_envelope_error);
    }
    std::string text(plaintext->begin(), plaintext->end());
    // Decryption yields plain bytes; bytes that are not UTF-8 get the same error as a failed
    // decryption.
    if (!text::is_valid_utf8(text)) {
        return failure(invalid_encrypted_envelope_error);
    }
    return text;
}

bool is_telemetry_frame(const crypto::AgentEvent& event) {
    return has_exact_pair(event, "frame", "telemetry");
}

std::expected<nlohmann::json, std::string> decode_agent_observer_event(
    std::span<const std::uint8_t> secret_key, std::string_view viewer, const crypto::AgentEvent& event,
    bool replay, std::chrono::system_clock::time_point now) {
    if (auto checked = check_agent_envelope(event); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A negative count must stop here, since the cast to an unsigned type below would turn -1 into
    // a date in the far future.
    if (since_epoch < 0) {
        return failure(invalid_clock_error);
    }
    // The "agent" tag has to repeat the key that signed the event, and "p" has to name the viewer.
    // The archive kind may lack a "frame" tag, while the frame kind needs it.
    const bool envelope_holds =
        (event.kind == observer_frame_kind || event.kind == observer_archive_kind) &&
        has_exact_pair(event, "p", viewer) && has_exact_pair(event, "agent", event.pubkey) &&
        (event.kind != observer_frame_kind || is_telemetry_frame(event)) &&
        within_window(event.created_at, static_cast<std::uint64_t>(since_epoch), replay) &&
        event.content.size() >= shortest_payload && event.content.size() <= agent_content_limit;
    if (!envelope_holds) {
        return failure(invalid_observer_envelope_error);
    }
    auto plaintext = decrypt_observer_content(secret_key, event.pubkey, event.content);
    if (!plaintext) {
        return std::unexpected(std::move(plaintext.error()));
    }
    // The parse only proves that the text is JSON; its result is dropped, and the caller receives
    // the text exactly as decrypted.
    if (plaintext->size() > longest_plaintext || !json::parse(*plaintext)) {
        return failure(invalid_observer_frame_error);
    }
    return nlohmann::json{{"agent", event.pubkey},
                          {"createdAt", event.created_at},
                          {"id", event.id},
                          {"plaintext", std::move(*plaintext)}};
}

}  // namespace zuvo::app::relay::agent
