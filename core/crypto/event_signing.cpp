/*
 * Turns events into their canonical JSON, hashes that into the id, and signs or verifies the id.
 * `write_canonical` is the one place that lays out the form; `canonical_digest` builds on it and
 * gives both digest and length, so the size limit needs no second pass. Signing and verifying both
 * go through that digest, which keeps them in agreement on the bytes. Text that is not UTF-8 stops
 * the work before an id exists.
 */
#include "core/crypto/event_signing.hpp"

#include <charconv>

#include "core/crypto/keys.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/crypto/sha256_stream.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"

namespace zuvo::crypto {
namespace {

// The canonical form writes strings as every JSON text of the system does; text that is not
// UTF-8 has no canonical form.
bool append_json_string(std::string& output, std::string_view text) {
    return json::Writer(output).write_utf8_string(text);
}

// Twenty characters hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
// run out of room. No terminator is written; `result.ptr` marks the end.
void append_unsigned(std::string& output, std::uint64_t value) {
    char digits[20];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    output.append(digits, result.ptr);
}

// Serves only to reserve memory. A tag counts its brackets and comma, a value its quotes and
// comma; escapes are not counted, so the text may outgrow the estimate, and the string then grows
// as usual.
std::size_t estimated_canonical_size(const std::vector<Tag>& tags, std::string_view content) {
    std::size_t size = 100 + content.size();
    for (const Tag& tag : tags) {
        size += 3;
        for (const std::string& value : tag) {
            size += value.size() + 3;
        }
    }
    return size;
}

std::expected<std::string, std::string> write_canonical(std::string_view public_key_text,
                                                        std::uint64_t created_at, std::uint16_t kind,
                                                        const std::vector<Tag>& tags,
                                                        std::string_view content) {
    const auto failed = [] { return std::unexpected(std::string(not_utf8_event_text)); };
    std::string output;
    output.reserve(estimated_canonical_size(tags, content));
    output.append("[0,");
    if (!append_json_string(output, public_key_text)) {
        return failed();
    }
    output.push_back(',');
    append_unsigned(output, created_at);
    output.push_back(',');
    append_unsigned(output, kind);
    output.append(",[");
    // Commas go before every element but the first, at both levels, so no trailing comma can
    // arise: the tags {{"t","a"},{}} give [["t","a"],[]].
    for (std::size_t tag_index = 0; tag_index < tags.size(); ++tag_index) {
        if (tag_index > 0) {
            output.push_back(',');
        }
        output.push_back('[');
        const Tag& tag = tags[tag_index];
        for (std::size_t value_index = 0; value_index < tag.size(); ++value_index) {
            if (value_index > 0) {
                output.push_back(',');
            }
            if (!append_json_string(output, tag[value_index])) {
                return failed();
            }
        }
        output.push_back(']');
    }
    output.append("],");
    if (!append_json_string(output, content)) {
        return failed();
    }
    output.push_back(']');
    return output;
}

Digest sha256_of_text(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `size` is the byte length of the whole canonical form, escapes included, not of the content
// alone.
struct CanonicalDigest {
    Digest id;
    std::size_t size;
};

// The canonical form's digest and length. The content, most of an event and usually plain
// ASCII, is hashed where it lies instead of being copied into the form first.
std::expected<CanonicalDigest, std::string> canonical_digest(std::string_view public_key_text,
                                                             std::uint64_t created_at, std::uint16_t kind,
                                                             const std::vector<Tag>& tags,
                                                             std::string_view content) {
    // Content that needs escaping or a UTF-8 check has to go through the writer. Only content that
    // would be written unchanged may take the path below, or the two paths would give different
    // ids.
    if (!json::is_verbatim_ascii(content)) {
        const auto canonical = write_canonical(public_key_text, created_at, kind, tags, content);
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        return CanonicalDigest{sha256_of_text(*canonical), canonical->size()};
    }
    // Written with empty content, this still checks the key and the tags for UTF-8.
    const auto head = write_canonical(public_key_text, created_at, kind, tags, {});
    if (!head) {
        return std::unexpected(head.error());
    }
    // The head ends in the empty content's "\"]": the content goes between its quotes.
    const std::string_view opening(head->data(), head->size() - 2);
    // For the content "hi" the head ends in `,""]`. The opening stops after the first quote, then
    // come `hi` and `"]`, which together hash as `,"hi"]`. The order of the updates is the order
    // of the bytes.
    Sha256Stream stream;
    stream.update(std::as_bytes(std::span(opening)));
    stream.update(std::as_bytes(std::span(content)));
    stream.update(std::as_bytes(std::span(std::string_view("\"]"))));
    // The head's size already includes the closing two bytes, so adding the content's size gives
    // the full length.
    return CanonicalDigest{stream.finish(), head->size() + content.size()};
}

}  // namespace

std::expected<std::string, std::string> canonical_event_text(std::string_view public_key_text,
                                                             const EventTemplate& event) {
    return write_canonical(public_key_text, event.created_at, event.kind, event.tags, event.content);
}

std::expected<Digest, std::string> event_id(std::string_view public_key_text, const EventTemplate& event) {
    const auto digest =
        canonical_digest(public_key_text, event.created_at, event.kind, event.tags, event.content);
    if (!digest) {
        return std::unexpected(digest.error());
    }
    return digest->id;
}

std::expected<SignedEvent, SigningFailure> sign_event(std::span<const std::uint8_t> secret_key,
                                                      EventTemplate event, std::size_t size_limit,
                                                      RandomSource& random) {
    // Deriving the public key also serves as the check of the secret key.
    auto public_key_text = public_key_hex(secret_key);
    if (!public_key_text) {
        return std::unexpected(SigningFailure::InvalidSecretKey);
    }
    return sign_event_as(secret_key, std::move(*public_key_text), std::move(event), size_limit, random);
}

// The text must be the public key of `secret_key`: it is hashed into the id and returned as
// `pubkey` without being compared with the key here.
std::expected<SignedEvent, SigningFailure> sign_event_as(std::span<const std::uint8_t> secret_key,
                                                         std::string public_key_text, EventTemplate event,
                                                         std::size_t size_limit, RandomSource& random) {
    const auto digest =
        canonical_digest(public_key_text, event.created_at, event.kind, event.tags, event.content);
    // Invalid UTF-8 is the one way the digest can fail, hence the fixed reason.
    if (!digest) {
        return std::unexpected(SigningFailure::NotUtf8);
    }
    // A form of exactly `size_limit` bytes is still accepted. The check comes before signing, so a
    // refused event draws no randomness.
    if (digest->size > size_limit) {
        return std::unexpected(SigningFailure::TooLarge);
    }
    const Digest& id = digest->id;
    auto signature = schnorr_sign_digest(secret_key, id, random);
    if (!signature) {
        return std::unexpected(SigningFailure::SignatureFailed);
    }
    // Tags and content are moved out only now, after the digest that covers them has been taken.
    return SignedEvent{
        .id = text::hex_encode(id),
        .pubkey = std::move(public_key_text),
        .created_at = event.created_at,
        .kind = event.kind,
        .tags = std::move(event.tags),
        .content = std::move(event.content),
        .sig = std::move(*signature),
    };
}

bool verify_signed_event(const SignedEvent& event) {
    // Lowercase is required because the id is later compared as text with `hex_encode` output, and
    // because the key's text is hashed exactly as it stands.
    if (!text::is_lower_hex(event.id, 64) || !text::is_lower_hex(event.sig, 128)) {
        return false;
    }
    if (!text::is_lower_hex(event.pubkey, 64)) {
        return false;
    }
    const auto digest =
        canonical_digest(event.pubkey, event.created_at, event.kind, event.tags, event.content);
    if (!digest) {
        return false;
    }
    const Digest& id = digest->id;
    // The signature is verified over the recomputed digest, so without this comparison an event
    // could state a different id and still pass.
    if (text::hex_encode(id) != event.id) {
        return false;
    }
    return schnorr_verify_hex(event.pubkey, id, event.sig);
}

nlohmann::json signed_event_json(const SignedEvent& event) {
    // Started as an array so that an event without tags gets [] and not null.
    nlohmann::json tags = nlohmann::json::array();
    for (const Tag& tag : event.tags) {
        tags.push_back(tag);
    }
    return nlohmann::json{
        {"content", event.content}, {"created_at", event.created_at}, {"id", event.id},
        {"kind", event.kind},       {"pubkey", event.pubkey},         {"sig", event.sig},
        {"tags", std::move(tags)},
    };
}

}  // namespace zuvo::crypto
