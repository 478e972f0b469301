/*
 * Brings a source session to its end. Sending the payload moves it from `Transferring` to
 * `PayloadExchanged`, and the peer's complete message then moves it to `Completed` or `Aborted`.
 * An abort can cut in from either side while the state is not terminal. Received events are
 * verified and opened before the state changes, and outgoing ones are sealed before it.
 */
#include "core/expected_macros.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/session/pairing_step_checks.hpp"
#include "pairing/session/pairing_steps.hpp"

// The steps after the confirmation: the account goes out, the phone says how it went, or either
// end stops.
namespace zuvo::pairing {

PairingResult<crypto::SignedEvent> pairing_send_payload(PairingSession& session, PayloadType type,
                                                        SecretBytes payload) {
    ZUVO_RETURN_IF_ERROR(checks::not_expired(session));
    ZUVO_RETURN_IF_ERROR(checks::in_state(session, PairingSessionState::Transferring));
    ZUVO_RETURN_IF_ERROR(checks::source_role(session));
    // Sealing comes before the state change, so a failure leaves the session in `Transferring` and
    // the step can be called again.
    ZUVO_ASSIGN_OR_RETURN(crypto::SignedEvent event, pairing_seal_message(session, Payload{type, payload}));
    session.state = PairingSessionState::PayloadExchanged;
    return event;
}

PairingResult<void> pairing_on_complete(PairingSession& session, const crypto::SignedEvent& event) {
    ZUVO_RETURN_IF_ERROR(checks::not_expired(session));
    ZUVO_RETURN_IF_ERROR(checks::in_state(session, PairingSessionState::PayloadExchanged));
    ZUVO_RETURN_IF_ERROR(checks::source_role(session));
    ZUVO_RETURN_IF_ERROR(pairing_verify_peer_event(session, event));
    ZUVO_ASSIGN_OR_RETURN(const Complete complete, checks::open_as<Complete>(session, event, "complete"));
    // Unlike the refusals above, this one also ends the session: the peer did answer, but reported
    // failure.
    if (!complete.success) {
        session.state = PairingSessionState::Aborted;
        return std::unexpected(PairingError::unexpected("complete(success=true)", "complete(success=false)"));
    }
    session.state = PairingSessionState::Completed;
    session.seen_event_ids.insert(verified_event_id(event));
    return {};
}

PairingResult<AbortReason> pairing_on_abort(PairingSession& session, const crypto::SignedEvent& event) {
    // Expiry is not checked, so an abort is still accepted after the lifetime has run out.
    ZUVO_RETURN_IF_ERROR(checks::non_terminal(session));
    if (!session.peer) {
        return std::unexpected(PairingError::protocol_violation("cannot accept abort before peer is known"));
    }
    ZUVO_RETURN_IF_ERROR(pairing_verify_peer_event(session, event));
    ZUVO_ASSIGN_OR_RETURN(const Abort abort, checks::open_as<Abort>(session, event, "abort"));
    session.state = PairingSessionState::Aborted;
    session.seen_event_ids.insert(verified_event_id(event));
    return abort.reason;
}

PairingResult<std::optional<crypto::SignedEvent>> pairing_send_abort(PairingSession& session,
                                                                     AbortReason reason) {
    ZUVO_RETURN_IF_ERROR(checks::non_terminal(session));
    // Without a peer the session still ends locally, and the empty optional is a success, not an
    // error.
    if (!session.peer) {
        session.state = PairingSessionState::Aborted;
        return std::nullopt;
    }
    // With a peer known, a sealing failure returns before the state is set, so the session is not
    // aborted.
    ZUVO_ASSIGN_OR_RETURN(crypto::SignedEvent event, pairing_seal_message(session, Abort{reason}));
    session.state = PairingSessionState::Aborted;
    return event;
}

}  // namespace zuvo::pairing
