/*
 * Converts keys and event references to and from their NIP-19 bech32 texts. The simple forms hold
 * 32 bytes, while nevent and nprofile hold a run of type-length-value records that tlv_records
 * splits before the parsers pick out the types they know. The nsec functions wipe their
 * intermediate buffers, which the public forms do not need. The two notation functions at the end
 * try each accepted spelling in turn and return the first that parses.
 */
#include "core/crypto/nip19.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/crypto.h>

#include "core/text/bech32.hpp"
#include "core/text/hex.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::crypto {
namespace {

// Four prefix letters, the separator, 52 data characters and 6 checksum characters: 4 + 1 + 52 + 6
// = 63.
constexpr std::size_t nsec_length = 63;

void wipe_values(std::vector<std::uint8_t>& values) {
    if (!values.empty()) {
        OPENSSL_cleanse(values.data(), values.size());
    }
}

// NIP-19 texts with relay lists outgrow the standard bech32 length limit.
constexpr std::size_t tlv_length_limit = 5000;

enum TlvType : std::uint8_t { special = 0, relay = 1, author = 2, kind = 3 };

// The value is a view into the decoded bytes, so those must outlive the record. The parsers keep
// both as locals and copy out what they return.
struct TlvRecord {
    std::uint8_t type = 0;
    std::span<const std::uint8_t> value;
};

// The bytes of a bech32 text with the given prefix, padding bits zero.
std::optional<std::vector<std::uint8_t>> bech32_payload(std::string_view text, std::string_view prefix,
                                                        std::size_t length_limit) {
    const auto parts = text::bech32_decode(text, length_limit);
    if (!parts || parts->human_readable_part != prefix) {
        return std::nullopt;
    }
    // Bech32 carries 5 bits per character, so the bits may not fill whole bytes; here the leftover
    // ones must be zero.
    auto bytes = text::bech32_values_to_bytes(parts->values, text::TrailingBits::MustBeZero);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

// Splits TLV bytes into records; a record cut short by the end refuses the whole text.
std::optional<std::vector<TlvRecord>> tlv_records(std::span<const std::uint8_t> bytes) {
    std::vector<TlvRecord> records;
    while (!bytes.empty()) {
        // Testing for two header bytes first keeps the subtraction from wrapping. With 4 bytes
        // left and a stated length of 5, 4 - 2 = 2 is less than 5 and the text is refused.
        if (bytes.size() < 2 || bytes.size() - 2 < bytes[1]) {
            return std::nullopt;
        }
        records.push_back({bytes[0], bytes.subspan(2, bytes[1])});
        // Each turn consumes at least the two header bytes, so the loop ends even on records of
        // length zero; a 32-byte record consumes 34.
        bytes = bytes.subspan(2u + bytes[1]);
    }
    return records;
}

// The input must not be longer than N, as the copy has no bound of its own. Callers check for 32
// bytes beforehand.
template <std::size_t N>
std::array<std::uint8_t, N> array_of(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::optional<std::array<std::uint8_t, 32>> from_hex_digits(std::string_view text) {
    // Checked before decoding, so the result has exactly the 32 bytes that array_of expects.
    if (text.size() != 64) {
        return std::nullopt;
    }
    const auto bytes = text::hex_decode(text);
    if (!bytes) {
        return std::nullopt;
    }
    return array_of<32>(*bytes);
}

}  // namespace

std::expected<SecretBytes, std::string> encode_nsec(std::span<const std::uint8_t> secret_key) {
    if (secret_key.size() != 32) {
        return std::unexpected(std::string(invalid_secret_key_text));
    }
    std::vector<std::uint8_t> values = text::bytes_to_bech32_values(secret_key);
    auto text = text::bech32_encode("nsec", values);
    // The 5-bit values spell out the secret key, so they are wiped before the result is looked at,
    // which covers the failure path too.
    wipe_values(values);
    if (!text) {
        return std::unexpected(std::string(nsec_encoding_failed_text));
    }
    SecretBytes result(*text);
    // The SecretBytes now holds the text, and the ordinary string must not leave a second one
    // behind in freed memory.
    wipe_string(*text);
    return result;
}

std::expected<SecretBytes, std::string> parse_nsec(std::string_view text) {
    const auto damaged = [] { return std::unexpected(std::string(invalid_nsec_text)); };
    const std::string_view trimmed = text::trim_unicode_white_space(text);
    // Only the two uniform spellings of the prefix pass; "Nsec1" is refused. The length test runs
    // on the trimmed text, so surrounding white space does not count.
    if (trimmed.size() != nsec_length || !(trimmed.starts_with("nsec1") || trimmed.starts_with("NSEC1"))) {
        return damaged();
    }
    auto parts = text::bech32_decode(trimmed);
    if (!parts) {
        return damaged();
    }
    // 52 characters carry 260 bits, 4 more than the key needs. Unlike in parse_npub, those 4 bits
    // may have any value here.
    auto bytes = text::bech32_values_to_bytes(parts->values, text::TrailingBits::Ignored);
    wipe_values(parts->values);
    if (!bytes) {
        return damaged();
    }
    SecretBytes secret_key(*bytes);
    // Wiped before the key is judged, so a refused key does not linger either.
    wipe_values(*bytes);
    if (secret_key.size() != 32 || !is_valid_secret_key(secret_key.bytes())) {
        return damaged();
    }
    return secret_key;
}

std::string encode_npub(const PublicKey& public_key) {
    // 32 bytes always fit the standard length limit, so the encoder cannot refuse them.
    return text::bech32_encode("npub", text::bytes_to_bech32_values(public_key)).value();
}

std::expected<PublicKey, std::string> parse_npub(std::string_view text) {
    const auto invalid = [] { return std::unexpected(std::string("Invalid npub")); };
    const auto parts = text::bech32_decode(text);
    if (!parts || parts->human_readable_part != "npub") {
        return invalid();
    }
    const auto bytes = text::bech32_values_to_bytes(parts->values, text::TrailingBits::MustBeZero);
    if (!bytes || bytes->size() != 32) {
        return invalid();
    }
    PublicKey public_key;
    std::copy(bytes->begin(), bytes->end(), public_key.begin());
    if (!is_valid_public_key(public_key)) {
        return invalid();
    }
    return public_key;
}

std::expected<EventId, std::string> parse_note(std::string_view text) {
    const auto bytes = bech32_payload(text, "note", text::bech32_standard_length_limit);
    if (!bytes || bytes->size() != 32) {
        return std::unexpected(std::string("Invalid note"));
    }
    return array_of<32>(*bytes);
}

std::expected<EventPointer, std::string> parse_nevent(std::string_view text) {
    const auto invalid = [] { return std::unexpected(std::string("Invalid nevent")); };
    const auto bytes = bech32_payload(text, "nevent", tlv_length_limit);
    if (!bytes) {
        return invalid();
    }
    const auto records = tlv_records(*bytes);
    if (!records) {
        return invalid();
    }
    EventPointer pointer;
    bool has_id = false;
    for (const TlvRecord& record : *records) {
        // Records may come in any order. A repeated special, author or kind record replaces the
        // earlier one, while relays are collected in the order of the text.
        switch (record.type) {
            case special:
                if (record.value.size() != 32) {
                    return invalid();
                }
                pointer.id = array_of<32>(record.value);
                has_id = true;
                break;
            case relay:
                pointer.relays.emplace_back(record.value.begin(), record.value.end());
                break;
            case author:
                if (record.value.size() != 32) {
                    return invalid();
                }
                pointer.author = array_of<32>(record.value);
                break;
            case kind:
                if (record.value.size() != 4) {
                    return invalid();
                }
                // Each byte is widened to 32 bits before shifting, since shifting a promoted int
                // by 24 could reach its sign bit. The bytes 00 00 04 01 give 1025.
                pointer.kind = (std::uint32_t{record.value[0]} << 24) |
                               (std::uint32_t{record.value[1]} << 16) |
                               (std::uint32_t{record.value[2]} << 8) | std::uint32_t{record.value[3]};
                break;
            default:
                break;
        }
    }
    if (!has_id) {
        return invalid();
    }
    return pointer;
}

std::expected<ProfilePointer, std::string> parse_nprofile(std::string_view text) {
    const auto invalid = [] { return std::unexpected(std::string("Invalid nprofile")); };
    const auto bytes = bech32_payload(text, "nprofile", tlv_length_limit);
    if (!bytes) {
        return invalid();
    }
    const auto records = tlv_records(*bytes);
    if (!records) {
        return invalid();
    }
    ProfilePointer pointer;
    bool has_key = false;
    for (const TlvRecord& record : *records) {
        // Author and kind records are passed over like unknown types, whatever their length.
        if (record.type == special) {
            if (record.value.size() != 32) {
                return invalid();
            }
            pointer.public_key = array_of<32>(record.value);
            has_key = true;
        } else if (record.type == relay) {
            pointer.relays.emplace_back(record.value.begin(), record.value.end());
        }
    }
    // The curve check waits until after the loop, so with several special records only the last
    // key is tested.
    if (!has_key || !is_valid_public_key(pointer.public_key)) {
        return invalid();
    }
    return pointer;
}

std::string_view without_nostr_scheme(std::string_view text) {
    constexpr std::string_view scheme = "nostr:";
    if (text.size() < scheme.size()) {
        return text;
    }
    for (std::size_t index = 0; index < scheme.size(); ++index) {
        // Lowers ASCII letters alone, independent of the locale: 'N' is 78 and 78 + 32 = 110 is
        // 'n'. The colon stays as it is.
        const char lower =
            static_cast<char>(text[index] >= 'A' && text[index] <= 'Z' ? text[index] + 32 : text[index]);
        if (lower != scheme[index]) {
            return text;
        }
    }
    // The result is a view into the caller's text and is valid only as long as that is. One scheme
    // is removed, so "nostr:nostr:x" gives "nostr:x".
    return text.substr(scheme.size());
}

std::optional<EventId> parse_event_id_notation(std::string_view text) {
    // Digits are tried on the whole text, before the scheme is removed, so 64 digits behind
    // "nostr:" are not accepted.
    if (auto hex = from_hex_digits(text)) {
        return hex;
    }
    const std::string_view name = without_nostr_scheme(text);
    if (auto note = parse_note(name)) {
        return *note;
    }
    if (auto event = parse_nevent(name)) {
        return event->id;
    }
    return std::nullopt;
}

std::optional<PublicKey> parse_public_key_notation(std::string_view text) {
    if (auto hex = from_hex_digits(text)) {
        return hex;
    }
    const std::string_view name = without_nostr_scheme(text);
    // The prefixes differ, so at most one of the two parsers can accept a given text, and their
    // order does not affect the result.
    if (auto npub = parse_npub(name)) {
        return *npub;
    }
    if (auto profile = parse_nprofile(name)) {
        return profile->public_key;
    }
    return std::nullopt;
}

}  // namespace zuvo::crypto
