/*
 * Turns pairing messages into signed, encrypted events and back. Outgoing messages are encoded,
 * encrypted to the peer and signed with the session's ephemeral key. For incoming events,
 * verification and opening are separate steps: opening checks neither the signature nor whether
 * the author is the expected peer, so a caller that relies on the sender has to verify as well.
 * The session is read but not changed here, which leaves recording the peer and the seen ids to
 * the caller.
 */
#include "pairing/crypto/pairing_sealing.hpp"

#include <limits>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::pairing {
namespace {

constexpr std::string_view verification_failed = "event verification failed: ";

// Two of the failures have texts of their own; the other two share the general one, as would a
// value outside the enumeration.
std::string signing_failure_text(crypto::SigningFailure failure) {
    switch (failure) {
        case crypto::SigningFailure::InvalidSecretKey:
            return std::string(crypto::invalid_secret_key_text);
        case crypto::SigningFailure::NotUtf8:
            return std::string(crypto::not_utf8_event_text);
        case crypto::SigningFailure::TooLarge:
        case crypto::SigningFailure::SignatureFailed:
            break;
    }
    return "Signing failed";
}

// The last step of both sealing and plain signing, so a signing failure reads the same from
// either: a crypto error with the text chosen above.
PairingResult<crypto::SignedEvent> sign_with_session_key(const PairingSession& session,
                                                         crypto::EventTemplate event) {
    auto signed_event = crypto::sign_event_as(
        session.ephemeral_secret_key.bytes(), session.ephemeral_public_key_hex, std::move(event),
        std::numeric_limits<std::size_t>::max(), *session.sources.system_random);
    if (!signed_event) {
        return std::unexpected(PairingError::crypto_failed(signing_failure_text(signed_event.error())));
    }
    return std::move(*signed_event);
}

// Leaves out the id, the author and the signature, so that the id can be computed afresh from the
// remaining fields and the author.
crypto::EventTemplate template_of(const crypto::SignedEvent& event) {
    return {event.created_at, event.kind, event.tags, event.content};
}

// The size is tested before the elements are read, since a tag may be empty or hold a name alone.
// Elements after the second are ignored.
bool names_this_session(const crypto::Tag& tag, std::string_view own_key_hex) {
    return tag.size() >= 2 && tag[0] == "p" && tag[1] == own_key_hex;
}

}  // namespace

// Text that is not hexadecimal or has the wrong length gives an all-zero digest instead of an
// error. After a successful verification this cannot happen, because the id text then equals the
// encoding of a computed digest.
crypto::Digest verified_event_id(const crypto::SignedEvent& event) {
    crypto::Digest id{};
    const auto bytes = text::hex_decode(event.id);
    if (bytes && bytes->size() == id.size()) {
        std::copy(bytes->begin(), bytes->end(), id.begin());
    }
    return id;
}

PairingResult<crypto::SignedEvent> pairing_seal_message(const PairingSession& session,
                                                        const PairingMessage& message) {
    // Encryption and the "p" tag both dereference the peer, so a session without one is refused
    // before anything is encoded.
    if (!session.peer) {
        return std::unexpected(PairingError::protocol_violation("no peer pubkey set"));
    }
    std::string plaintext = encode_pairing_message(message);
    auto content = crypto::nip44_encrypt(session.ephemeral_secret_key.bytes(), *session.peer, plaintext,
                                         *session.sources.system_random);
    // Wiped before the result is looked at, so that the failure path leaves no plaintext in this
    // buffer either.
    wipe_string(plaintext);
    if (!content) {
        return std::unexpected(PairingError::nip44_failed(std::move(content.error())));
    }
    // These bytes only choose the time offset and come from `generator`; encryption and signing
    // are handed `system_random`.
    std::array<std::uint8_t, 8> offset_bytes{};
    if (!session.sources.generator->fill(offset_bytes)) {
        return std::unexpected(PairingError::crypto_failed(std::string(crypto::random_source_failed_text)));
    }
    std::uint64_t random_word = 0;
    for (const std::uint8_t byte : offset_bytes) {
        random_word = random_word << 8 | byte;
    }
    const std::uint64_t now = session.sources.unix_seconds();
    // The remainder is 0 to 30: a random word of 100 dates the event 7 seconds back.
    const std::uint64_t offset = random_word % 31;
    // The subtraction is unsigned, so a clock reading below the offset is held at 0: with now 10
    // and offset 25 it would otherwise wrap to a date far in the future.
    crypto::EventTemplate event{
        .created_at = now > offset ? now - offset : 0,
        .kind = pairing_event_kind,
        .tags = {{"p", text::hex_encode(*session.peer)}},
        .content = std::move(*content),
    };
    return sign_with_session_key(session, std::move(event));
}

PairingResult<PairingMessage> pairing_open_message(const PairingSession& session,
                                                   const crypto::SignedEvent& event) {
    const std::size_t length = event.content.size();
    if (length < shortest_sealed_content || length > longest_sealed_content) {
        return std::unexpected(
            PairingError::unexpected("NIP-44 content (132–87472 chars)", std::to_string(length) + " chars"));
    }
    // The key comes from the event and not from `session.peer`, so a message can be opened before
    // a peer is recorded.
    const auto author = crypto::parse_public_key_hex(event.pubkey);
    if (!author) {
        return std::unexpected(PairingError::nip44_failed(author.error()));
    }
    auto plaintext =
        crypto::nip44_decrypt_secret(session.ephemeral_secret_key.bytes(), *author, event.content);
    if (!plaintext) {
        return std::unexpected(PairingError::nip44_failed(std::move(plaintext.error())));
    }
    if (!text::is_valid_utf8(plaintext->view())) {
        return std::unexpected(PairingError::nip44_failed("decrypted message is not UTF-8"));
    }
    if (plaintext->size() > longest_plaintext) {
        return std::unexpected(PairingError::unexpected("plaintext ≤ 65535 bytes",
                                                        std::to_string(plaintext->size()) + " bytes"));
    }
    // The decoded message holds its own strings and buffers, so it stays valid after the plaintext
    // is gone.
    auto message = decode_pairing_message(plaintext->view());
    if (!message) {
        return std::unexpected(PairingError::json_failed(std::move(message.error())));
    }
    return std::move(*message);
}

PairingResult<void> pairing_verify_event(const PairingSession& session, const crypto::SignedEvent& event) {
    // The id is computed from the event's fields and compared as lower-case text, so an id written
    // in capitals is refused even when its bytes agree.
    const auto id = crypto::event_id(event.pubkey, template_of(event));
    if (!id || text::hex_encode(*id) != event.id) {
        return std::unexpected(
            PairingError::protocol_violation(std::string(verification_failed) + "Invalid event ID"));
    }
    // Checked against the computed id, which ties the signature to the author, date, kind, tags
    // and content.
    if (!crypto::schnorr_verify_hex(event.pubkey, *id, event.sig)) {
        return std::unexpected(
            PairingError::protocol_violation(std::string(verification_failed) + "Invalid signature"));
    }
    // Only looks the id up. The caller has to add it to the set after accepting the event, or a
    // repeat will pass.
    if (session.seen_event_ids.contains(*id)) {
        return std::unexpected(PairingError::unexpected("new event", "duplicate event id"));
    }
    if (event.kind != pairing_event_kind) {
        return std::unexpected(PairingError::unexpected("kind " + std::to_string(pairing_event_kind),
                                                        "kind " + std::to_string(event.kind)));
    }
    // One matching tag is enough, wherever it stands; an event without tags falls through to the
    // refusal.
    for (const crypto::Tag& tag : event.tags) {
        if (names_this_session(tag, session.ephemeral_public_key_hex)) {
            return {};
        }
    }
    return std::unexpected(
        PairingError::protocol_violation("event p-tag does not match our ephemeral pubkey"));
}

PairingResult<void> pairing_verify_peer_event(const PairingSession& session,
                                              const crypto::SignedEvent& event) {
    if (auto verified = pairing_verify_event(session, event); !verified) {
        return verified;
    }
    // Until a peer is recorded, an event from any author passes if the checks above do.
    if (!session.peer) {
        return {};
    }
    const std::string peer_hex = text::hex_encode(*session.peer);
    // The peer's text is lower-case, so the author's is brought to the same form; otherwise "AB"
    // and "ab" would count as different keys.
    const std::string author_hex = text::lowercase_ascii(event.pubkey);
    if (author_hex != peer_hex) {
        return std::unexpected(
            PairingError::protocol_violation("event from " + author_hex + " but expected " + peer_hex));
    }
    return {};
}

PairingResult<crypto::SignedEvent> pairing_sign_event(const PairingSession& session,
                                                      UnsignedPairingEvent event) {
    // A given time stamp is kept as it is, even 0; the clock is read in either case, because the
    // argument of `value_or` is evaluated first.
    crypto::EventTemplate event_template{
        .created_at = event.created_at.value_or(session.sources.unix_seconds()),
        .kind = event.kind,
        .tags = std::move(event.tags),
        .content = std::move(event.content),
    };
    return sign_with_session_key(session, std::move(event_template));
}

}  // namespace zuvo::pairing
