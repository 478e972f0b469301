#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/random_source.hpp"

namespace zuvo::crypto {

inline constexpr std::string_view not_utf8_event_text = "Event text is not valid UTF-8";

// Why `sign_event` refused; callers say what it means to the person.
enum class SigningFailure {
    InvalidSecretKey,
    NotUtf8,
    TooLarge,
    SignatureFailed,
};

// The NIP-01 id preimage: [0,"<pubkey>",created_at,kind,tags,"content"] as compact JSON with
// the escapes \" \\ \b \t \n \f \r and \u00xx for the other control characters, nothing else
// escaped. Answers `not_utf8_event_text` when a text is not valid UTF-8, which no JSON
// reader could take back.
std::expected<std::string, std::string> canonical_event_text(std::string_view public_key_text,
                                                             const EventTemplate& event);

// The event id: SHA-256 of the canonical form.
std::expected<Digest, std::string> event_id(std::string_view public_key_text, const EventTemplate& event);

// Signs a template under `secret_key`, refusing canonical forms longer than `size_limit` bytes.
// The auxiliary randomness of the signature is drawn from `random`.
std::expected<SignedEvent, SigningFailure> sign_event(std::span<const std::uint8_t> secret_key,
                                                      EventTemplate event, std::size_t size_limit,
                                                      RandomSource& random);

// sign_event for a caller that holds the public key text of `secret_key` already (the signed-in
// identity does), which spares deriving it a second time.
std::expected<SignedEvent, SigningFailure> sign_event_as(std::span<const std::uint8_t> secret_key,
                                                         std::string public_key_text, EventTemplate event,
                                                         std::size_t size_limit, RandomSource& random);

// True when the id is the hash of the event's canonical form and the signature verifies under
// its public key.
bool verify_signed_event(const SignedEvent& event);

// The JSON object of a signed event. Its members are kept sorted by name, so a writer lists
// them as content, created_at, id, kind, pubkey, sig, tags.
nlohmann::json signed_event_json(const SignedEvent& event);

}  // namespace zuvo::crypto
