/*
 * Opens the person's own sealed sidebar and read-state events and signs new read-state events. The
 * three public functions each run one step under the identity lock: they check that someone is
 * signed in, then pass the secret key to a helper that does the work. Both decoders bound the
 * batch, form the conversation key once, then check tags, signature, kind and author of an event
 * before decrypting and parsing it. Decoding is all or nothing, so one bad event fails the whole
 * batch. The meaning of a read-state blob is left to the caller's check_blob, which runs on
 * reading and on signing.
 */
#include "app/identity/identity_private_records.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "app/identity/identity_texts.hpp"
#include "app/identity/private_record_opening.hpp"
#include "app/identity/relay_event_signing.hpp"
#include "app/identity/sidebar_checks.hpp"
#include "app/records/fixed_failure_texts.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::uint16_t application_data_kind = 30078;
constexpr std::size_t sidebar_record_limit = 5;
// Measured on the serialized array, so brackets and commas count too. Five events of 196,608
// bytes, the sidebar signing limit, come to 983,040.
constexpr std::size_t sidebar_batch_bytes = 983'040;
constexpr std::size_t read_state_record_limit = 16;
// This can bind long before the count of 16 does: five events of the largest size, 98,304 bytes,
// take 491,520 bytes and fit, while six take 589,824 and do not.
constexpr std::size_t read_state_batch_bytes = 524'288;
constexpr std::size_t read_state_event_bytes = 98'304;
constexpr std::size_t plaintext_bytes = 131'072;
// Applies to the blob's JSON before sealing. NIP-44 padding and base64 turn 40,960 bytes into
// about 54,700 characters, which leaves room for the rest of the event within the standard 65,536
// bytes.
constexpr std::size_t read_state_publication_bytes = 40'960;
constexpr std::uint64_t signing_window_seconds = 60;

constexpr std::string_view invalid_sidebar_records_text = "Invalid sidebar records";
constexpr std::string_view read_state_capacity_text = "Read-state decode capacity exceeded";
constexpr std::string_view read_state_plaintext_text = "Read-state plaintext capacity exceeded";
constexpr std::string_view read_state_publication_text = "Read-state publication capacity exceeded";
constexpr std::string_view invalid_intent_text = "Invalid read-state signing intent";
constexpr std::string_view read_state_signing_failed_text = "Read-state signing failed";

// The event, when the value reads as one and its id and signature verify.
std::optional<crypto::SignedEvent> verified_event(const nlohmann::json& value) {
    // Reading comes first because the id and signature can only be checked on a complete event.
    // Callers cannot tell the two failures apart.
    auto event = json::read_value<crypto::SignedEvent>(value);
    if (!event || !crypto::verify_signed_event(*event)) {
        return std::nullopt;
    }
    return std::move(*event);
}

// The order of the tests matters: indexing an empty constant array is undefined, and get_ref
// throws on a value that is not a string.
bool tag_starts_with(const nlohmann::json& tag, std::string_view first) {
    return tag.is_array() && !tag.empty() && tag[0].is_string() &&
           tag[0].get_ref<const std::string&>() == first;
}

// The tags of the value whose first element is `first`, or nothing when `tags` is not an array.
std::optional<std::vector<const nlohmann::json*>> tags_named(const nlohmann::json& value,
                                                             std::string_view first) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto tags = value.find("tags");
    if (tags == value.end() || !tags->is_array()) {
        return std::nullopt;
    }
    // The pointers refer into the caller's value, which must outlive them and stay unchanged. No
    // match gives an empty vector, which callers have to test before using front().
    std::vector<const nlohmann::json*> found;
    for (const nlohmann::json& tag : *tags) {
        if (tag_starts_with(tag, first)) {
            found.push_back(&tag);
        }
    }
    return found;
}

// Expects an array, as tags_named returns. Gives null when there is no second element or it is not
// a string; otherwise the pointer lives as long as the tag.
const std::string* second_text(const nlohmann::json& tag) {
    return tag.size() >= 2 ? tag[1].get_ptr<const std::string*>() : nullptr;
}

// Reports a key failure with its own text and an empty key as not signed in, so the helpers below
// can use the secret key without checking again.
std::expected<void, std::string> signed_in(IdentityState& state) {
    const auto public_key = identity_keys(state);
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    if (!public_key->has_value()) {
        return std::unexpected(std::string(sign_in_first_text));
    }
    return {};
}

// Answers an object that maps each record's d value to its decrypted JSON. An empty batch gives an
// empty object.
std::expected<nlohmann::json, std::string> decode_sidebar_records(const SecretBytes& secret_key,
                                                                  const std::vector<nlohmann::json>& events) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (events.size() > sidebar_record_limit ||
        json::dump(nlohmann::json(events)).size() > sidebar_batch_bytes) {
        return refuse(invalid_sidebar_records_text);
    }
    // The author to compare with is derived from the secret key itself, so an event by another key
    // is refused before any decryption.
    const auto own_key_text = crypto::public_key_hex(secret_key.bytes());
    const auto conversation_key = own_conversation_key(secret_key);
    if (!own_key_text || !conversation_key) {
        return refuse(invalid_sidebar_record_text);
    }
    nlohmann::json result = nlohmann::json::object();
    for (const nlohmann::json& value : events) {
        const auto d_tags = tags_named(value, "d");
        // Presence of a readable d value is settled before it is dereferenced below; that there is
        // exactly one d tag is checked with the other conditions.
        if (!d_tags || d_tags->empty() || second_text(*d_tags->front()) == nullptr) {
            return refuse(invalid_sidebar_record_text);
        }
        const std::string& key = *second_text(*d_tags->front());
        const auto event = verified_event(value);
        // A key already in the result fails the batch, so two records for the same preference are
        // refused and neither silently replaces the other.
        if (!event || event->kind != application_data_kind || d_tags->size() != 1 ||
            event->pubkey != *own_key_text || !sidebar_preference_key(key) || result.contains(key)) {
            return refuse(invalid_sidebar_record_text);
        }
        auto plaintext = decrypt_nip44_record(conversation_key->bytes().first<32>(), event->content);
        if (!plaintext) {
            return refuse(invalid_sidebar_record_text);
        }
        // The plaintext size is known only after decryption, so this bound comes on top of the
        // batch limit. It has its own text, which tells an oversized record from an invalid one.
        if (plaintext->size() > plaintext_bytes) {
            return refuse(sidebar_budget_text);
        }
        auto parsed = json::parse(*plaintext);
        if (!parsed) {
            return refuse(invalid_sidebar_record_text);
        }
        result[key] = std::move(*parsed);
    }
    return result;
}

// Answers an array in input order, with the event id beside each checked blob. Nothing here
// compares d values between events, so two events with the same one both get an entry.
std::expected<nlohmann::json, std::string> decode_read_state_records(
    const SecretBytes& secret_key, const std::vector<nlohmann::json>& events,
    const ReadStateBlobCheck& check_blob) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (events.size() > read_state_record_limit ||
        json::dump(nlohmann::json(events)).size() > read_state_batch_bytes) {
        return refuse(read_state_capacity_text);
    }
    const auto own_key_text = crypto::public_key_hex(secret_key.bytes());
    const auto conversation_key = own_conversation_key(secret_key);
    if (!own_key_text || !conversation_key) {
        return refuse(invalid_read_state_text);
    }
    nlohmann::json result = nlohmann::json::array();
    for (const nlohmann::json& value : events) {
        if (json::dump(value).size() > read_state_event_bytes) {
            return refuse(invalid_read_state_text);
        }
        const auto d_tags = tags_named(value, "d");
        const auto t_tags = tags_named(value, "t");
        if (!d_tags || d_tags->size() != 1) {
            return refuse(invalid_read_state_text);
        }
        std::size_t read_state_topics = 0;
        // Dereferencing t_tags needs no test of its own: tags_named gives nothing only when the
        // value has no tags array, and the d_tags check has already refused that.
        for (const nlohmann::json* tag : *t_tags) {
            const std::string* topic = second_text(*tag);
            read_state_topics += topic != nullptr && *topic == "read-state" ? 1 : 0;
        }
        const std::string* d_value = second_text(*d_tags->front());
        // Other topics may stand beside the required one: t tags "read-state" and "x" count as 1
        // and pass, while "read-state" twice counts as 2 and is refused.
        if (read_state_topics != 1 || d_value == nullptr || !is_read_state_d_tag(*d_value)) {
            return refuse(invalid_read_state_text);
        }
        const auto event = verified_event(value);
        if (!event || event->kind != application_data_kind || event->pubkey != *own_key_text) {
            return refuse(invalid_read_state_text);
        }
        auto plaintext = decrypt_nip44_record(conversation_key->bytes().first<32>(), event->content);
        if (!plaintext) {
            return refuse(invalid_read_state_text);
        }
        if (plaintext->size() > plaintext_bytes) {
            return refuse(read_state_plaintext_text);
        }
        auto parsed = json::parse(*plaintext);
        if (!parsed) {
            return refuse(invalid_read_state_text);
        }
        // The caller's check sees parsed JSON from a verified event, and the blob it returns is
        // what goes into the result. Its error text is passed on unchanged.
        auto blob = check_blob(*parsed);
        if (!blob) {
            return std::unexpected(std::move(blob.error()));
        }
        result.push_back({{"eventId", event->id}, {"blob", std::move(*blob)}});
    }
    return result;
}

std::expected<crypto::SignedEvent, std::string> sign_read_state_record(
    const SecretBytes& secret_key, const records::ReadStateIntent& intent,
    std::chrono::system_clock::time_point now, const ReadStateBlobCheck& check_blob,
    crypto::RandomSource& random) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    const auto clock = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A time before the epoch is refused here, because the cast to unsigned below would turn it
    // into a huge number.
    if (clock < 0) {
        return refuse(records::system_clock_unavailable_text);
    }
    const std::string d_value = "read-state:" + intent.slot;
    if (!is_read_state_d_tag(d_value)) {
        return refuse(invalid_intent_text);
    }
    const auto clock_seconds = static_cast<std::uint64_t>(clock);
    // The smaller time is taken from the larger, so the unsigned subtraction cannot wrap. With the
    // clock at 1000, created_at from 940 to 1060 is accepted, and 939 or 1061 is refused.
    const std::uint64_t distance = intent.created_at > clock_seconds ? intent.created_at - clock_seconds
                                                                     : clock_seconds - intent.created_at;
    if (intent.created_at > std::numeric_limits<std::uint32_t>::max() || distance > signing_window_seconds) {
        return refuse(invalid_intent_text);
    }
    const auto blob = check_blob(intent.blob);
    if (!blob) {
        return std::unexpected(blob.error());
    }
    // The blob returned by the check is what gets serialized and signed, not the one in the
    // intent.
    const std::string blob_text = json::dump(*blob);
    if (blob_text.size() > read_state_publication_bytes) {
        return refuse(read_state_publication_text);
    }
    auto payload = crypto::nip44_seal_to_self(secret_key.bytes(), blob_text, random);
    if (!payload) {
        return refuse(read_state_signing_failed_text);
    }
    // These tags and this kind are what decode_read_state_records demands, so a change here must
    // be matched there or the person's own records will no longer open.
    crypto::EventTemplate event{.created_at = intent.created_at,
                                .kind = application_data_kind,
                                .tags = {{"d", d_value}, {"t", "read-state"}},
                                .content = std::move(*payload)};
    return sign_relay_event(secret_key.bytes(), std::move(event), default_event_size_limit, random);
}

}  // namespace

std::expected<nlohmann::json, std::string> identity_decode_sidebar(
    const IdentityHost& host, const std::vector<nlohmann::json>& events) {
    return host.run_step([&](IdentityState& state) -> std::expected<nlohmann::json, std::string> {
        if (auto ready = signed_in(state); !ready) {
            return std::unexpected(std::move(ready.error()));
        }
        return decode_sidebar_records(state.secret_key(), events);
    });
}

std::expected<nlohmann::json, std::string> identity_decode_read_state(
    const IdentityHost& host, const std::vector<nlohmann::json>& events,
    const ReadStateBlobCheck& check_blob) {
    return host.run_step([&](IdentityState& state) -> std::expected<nlohmann::json, std::string> {
        if (auto ready = signed_in(state); !ready) {
            return std::unexpected(std::move(ready.error()));
        }
        return decode_read_state_records(state.secret_key(), events, check_blob);
    });
}

std::expected<crypto::SignedEvent, std::string> identity_sign_read_state(
    const IdentityHost& host, const records::ReadStateIntent& intent, const IdentityClock& clock,
    const ReadStateBlobCheck& check_blob) {
    return host.run_step([&](IdentityState& state) -> std::expected<crypto::SignedEvent, std::string> {
        if (auto ready = signed_in(state); !ready) {
            return std::unexpected(std::move(ready.error()));
        }
        // The clock is read inside the step, after the sign-in check, so created_at is judged
        // against the time of signing and time spent waiting for the lock counts.
        return sign_read_state_record(state.secret_key(), intent, clock(), check_blob, host.random());
    });
}

}  // namespace zuvo::app::identity
