/*
 * Takes a source session from `Waiting` through `Confirming` to `Transferring`. An accepted offer
 * fixes the peer and derives the SAS number and key from an ECDH secret and the session's own
 * secret. The SAS confirmation is then sent either by a direct call or, in desktop-code mode,
 * after the peer has submitted the code that `pairing_send_desktop_code` stored. Wrong codes are
 * counted, and the fifth aborts the session.
 */
#include <algorithm>

#include <openssl/crypto.h>

#include "core/crypto/ecdh.hpp"
#include "core/expected_macros.hpp"
#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/session/pairing_step_checks.hpp"
#include "pairing/session/pairing_steps.hpp"

// The steps from the phone's offer to the confirmation that both ends hold the same keys.
namespace zuvo::pairing {
namespace {

// An absent or unknown confirmation text is not an error; it just selects the mode without a
// desktop code.
bool asks_for_desktop_code(const std::optional<std::string>& confirmation) {
    return confirmation && *confirmation == desktop_code_confirmation;
}

// The offer's session id in hexadecimal of either case, compared with ours in constant time.
bool proves_session(std::string_view session_id_hex, const SecretBytes& session_id) {
    auto decoded = text::hex_decode(session_id_hex);
    if (!decoded) {
        return false;
    }
    // The copy has to be made before the next line wipes the plain decoded buffer.
    const SecretBytes offered(*decoded);
    OPENSSL_cleanse(decoded->data(), decoded->size());
    // Exactly 64 hexadecimal digits give the required 32 bytes; 62 valid digits decode to 31 and
    // are refused.
    return offered.size() == 32 && equal_in_constant_time(offered.bytes(), session_id.bytes());
}

}  // namespace

PairingResult<OfferAccepted> pairing_on_offer(PairingSession& session, const crypto::SignedEvent& event) {
    ZUVO_RETURN_IF_ERROR(checks::not_expired(session));
    ZUVO_RETURN_IF_ERROR(checks::in_state(session, PairingSessionState::Waiting));
    ZUVO_RETURN_IF_ERROR(checks::source_role(session));
    ZUVO_RETURN_IF_ERROR(pairing_verify_event(session, event));
    ZUVO_ASSIGN_OR_RETURN(const Offer offer, checks::open_as<Offer>(session, event, "offer"));
    const bool desktop_code_mode = asks_for_desktop_code(offer.confirmation);
    if (offer.version != 1) {
        return std::unexpected(
            PairingError::unexpected("version 1", "version " + std::to_string(offer.version)));
    }
    // Up to this point the session is unchanged, so an offer with the wrong version or session id
    // leaves it in `Waiting`, ready for another one.
    if (!proves_session(offer.session_id, session.session_id)) {
        return std::unexpected(PairingError::session_mismatch());
    }
    const auto author = crypto::parse_public_key_hex(event.pubkey);
    if (!author) {
        return std::unexpected(PairingError::crypto_failed(author.error()));
    }
    // Stored before the key exchange: if that fails, the session stays in `Waiting` but already
    // has a peer.
    session.peer = *author;
    auto shared_secret = crypto::ecdh_shared_x(session.ephemeral_secret_key.bytes(), *author);
    if (!shared_secret) {
        return std::unexpected(PairingError::crypto_failed(std::move(shared_secret.error())));
    }
    SasDerivation sas = pairing_derive_sas(shared_secret->bytes(), session.secret.bytes());
    // The raw shared secret is needed only for the derivation, so it is cleared at once instead of
    // living until the function returns.
    shared_secret->clear();

    session.sas_number = sas.number;
    session.sas_key = std::move(sas.key);
    session.state = PairingSessionState::Confirming;
    session.seen_event_ids.insert(verified_event_id(event));
    session.desktop_code_mode = desktop_code_mode;
    return OfferAccepted{six_digit_text(sas.number), desktop_code_mode};
}

PairingResult<DesktopCodeSent> pairing_send_desktop_code(PairingSession& session) {
    ZUVO_RETURN_IF_ERROR(checks::not_expired(session));
    ZUVO_RETURN_IF_ERROR(checks::source_role(session));
    ZUVO_RETURN_IF_ERROR(checks::in_state(session, PairingSessionState::Confirming));
    // Only one code can be outstanding. A second call is refused while the first is stored, so the
    // code on show stays the one that will match.
    if (!session.desktop_code_mode || session.stored_desktop_code) {
        return std::unexpected(PairingError::not_ready());
    }
    const auto number = draw_desktop_code(*session.sources.generator);
    if (!number) {
        return std::unexpected(PairingError::crypto_failed(std::string(crypto::random_source_failed_text)));
    }
    std::string digits = six_digit_text(*number);
    SecretBytes code(digits);
    // The plain string is wiped once `code` holds the digits.
    wipe_string(digits);
    ZUVO_ASSIGN_OR_RETURN(crypto::SignedEvent event, pairing_seal_message(session, DesktopCode{}));
    // Stored only after sealing succeeded; a failure before this leaves no code behind, and a
    // later call draws a new one.
    session.stored_desktop_code = code;
    return DesktopCodeSent{std::move(code), std::move(event)};
}

PairingResult<CodeSubmitAnswer> pairing_on_code_submit(PairingSession& session,
                                                       const crypto::SignedEvent& event) {
    ZUVO_RETURN_IF_ERROR(checks::not_expired(session));
    ZUVO_RETURN_IF_ERROR(checks::source_role(session));
    ZUVO_RETURN_IF_ERROR(checks::in_state(session, PairingSessionState::Confirming));
    ZUVO_RETURN_IF_ERROR(pairing_verify_peer_event(session, event));
    if (!session.stored_desktop_code) {
        return std::unexpected(PairingError::not_ready());
    }
    ZUVO_ASSIGN_OR_RETURN(CodeSubmit submit, checks::open_as<CodeSubmit>(session, event, "code-submit"));
    const bool matched = equal_in_constant_time(submit.code.bytes(), session.stored_desktop_code->bytes());
    submit.code.clear();
    // Stops at 255 because the eight-bit counter would otherwise wrap to 0 and hand out fresh
    // attempts.
    if (session.code_submissions < 255) {
        ++session.code_submissions;
    }
    // Recorded before the result is looked at, so a submission with a wrong code counts as seen
    // too.
    session.seen_event_ids.insert(verified_event_id(event));

    if (matched) {
        // A matched code is dropped at once and cannot be submitted a second time.
        session.stored_desktop_code.reset();
        // Runs its own checks again, expiry included, and moves the session to `Transferring`.
        ZUVO_ASSIGN_OR_RETURN(crypto::SignedEvent confirm, pairing_send_sas_confirm(session));
        return CodeSubmitAnswer{std::move(confirm), true};
    }
    // With five attempts, the second wrong code leaves 5 - 2 = 3 and the fifth leaves 0. The lower
    // bound keeps a negative value out of the cast to `std::uint8_t` below.
    const int remaining = std::max(0, int{code_attempts} - int{session.code_submissions});
    // The session ends before the rejection is sealed, so it stays aborted even if sealing fails.
    // When sealing works, the peer still gets a rejection with 0 attempts remaining.
    if (session.code_submissions >= code_attempts) {
        session.stored_desktop_code.reset();
        session.state = PairingSessionState::Aborted;
    }
    ZUVO_ASSIGN_OR_RETURN(
        crypto::SignedEvent rejected,
        pairing_seal_message(session, CodeRejected{submit.request_id, static_cast<std::uint8_t>(remaining)}));
    return CodeSubmitAnswer{std::move(rejected), false};
}

PairingResult<crypto::SignedEvent> pairing_send_sas_confirm(PairingSession& session) {
    ZUVO_RETURN_IF_ERROR(checks::not_expired(session));
    ZUVO_RETURN_IF_ERROR(checks::in_state(session, PairingSessionState::Confirming));
    ZUVO_RETURN_IF_ERROR(checks::source_role(session));
    // The key exists once `pairing_on_offer` has finished its derivation.
    if (!session.sas_key) {
        return std::unexpected(PairingError::not_ready());
    }
    if (!session.peer) {
        return std::unexpected(PairingError::protocol_violation("no peer"));
    }
    // The hash covers the secret, the session id, both public keys and the SAS key, so a
    // difference in any of them between the two ends shows up as a different hash.
    const crypto::Digest transcript =
        pairing_transcript_hash(session.secret.bytes(), session.session_id.bytes(),
                                session.ephemeral_public_key, *session.peer, session.sas_key->bytes());
    ZUVO_ASSIGN_OR_RETURN(crypto::SignedEvent event,
                          pairing_seal_message(session, SasConfirm{text::hex_encode(transcript)}));
    session.state = PairingSessionState::Transferring;
    return event;
}

}  // namespace zuvo::pairing
