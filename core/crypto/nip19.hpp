#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/keys.hpp"
#include "core/secret.hpp"

namespace zuvo::crypto {

inline constexpr std::string_view invalid_nsec_text = "Invalid nsec";
inline constexpr std::string_view nsec_encoding_failed_text = "Could not encode nsec";

// The nsec text of a secret key: "nsec1", 52 data characters and the bech32 checksum, in
// lowercase (63 characters). A key that is not 32 bytes answers `invalid_secret_key_text`.
std::expected<SecretBytes, std::string> encode_nsec(std::span<const std::uint8_t> secret_key);

// Reads an nsec text of exactly the form `encode_nsec` writes (either case throughout, white space
// around it ignored) holding a valid secret key; anything else answers `invalid_nsec_text`.
std::expected<SecretBytes, std::string> parse_nsec(std::string_view text);

std::string encode_npub(const PublicKey& public_key);

// Reads an npub text: bech32 with the "npub" prefix, 32 bytes with zero padding bits, a point on
// the curve. Answers "Invalid npub" otherwise.
std::expected<PublicKey, std::string> parse_npub(std::string_view text);

using EventId = std::array<std::uint8_t, 32>;

// What an nevent text points at. Relays, author and kind are hints the text may carry.
struct EventPointer {
    EventId id{};
    std::vector<std::string> relays;
    std::optional<PublicKey> author;
    std::optional<std::uint32_t> kind;
};

// What an nprofile text points at.
struct ProfilePointer {
    PublicKey public_key{};
    std::vector<std::string> relays;
};

// Reads a note text (bech32, "note", 32 bytes). Answers "Invalid note" otherwise.
std::expected<EventId, std::string> parse_note(std::string_view text);

// Reads the TLV records of an nevent or nprofile text: the special record (type 0, 32 bytes) is
// required, relays (type 1) may repeat, the author (type 2, 32 bytes) and kind (type 3, 4 bytes,
// big-endian) are optional, and records of other types are skipped. Answers "Invalid nevent" or
// "Invalid nprofile" otherwise. An nprofile's key must be a point on the curve, as an npub's must;
// an nevent's author is only a hint and is taken as given.
std::expected<EventPointer, std::string> parse_nevent(std::string_view text);
std::expected<ProfilePointer, std::string> parse_nprofile(std::string_view text);

// The text after a NIP-21 "nostr:" scheme (of any case), or the text itself without one.
std::string_view without_nostr_scheme(std::string_view text);

// An event id as events name it: 64 hexadecimal digits of either case, a note or nevent text, or
// either of those behind "nostr:".
std::optional<EventId> parse_event_id_notation(std::string_view text);

// A public key as events name it: 64 hexadecimal digits of either case, an npub or nprofile
// text, or either of those behind "nostr:". Hexadecimal digits are taken as given; the bech32
// forms must name a point on the curve.
std::optional<PublicKey> parse_public_key_notation(std::string_view text);

}  // namespace zuvo::crypto
