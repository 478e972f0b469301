/*
 * Guards the session steps by reading the session without changing it. Each check gives an empty
 * success or a `PairingError` that the calling step passes on; state and role mismatches carry
 * both the required and the actual value as text.
 */
#include "pairing/session/pairing_step_checks.hpp"

namespace zuvo::pairing::checks {
namespace {

std::string state_text(PairingSessionState state) {
    return "state " + std::string(pairing_state_name(state));
}

}  // namespace

PairingResult<void> not_expired(const PairingSession& session) {
    // The end itself counts as expired: with a lifetime of 120 seconds, a step at exactly 120 is
    // refused.
    if (session.sources.monotonic_clock->now() >= pairing_expires_at(session)) {
        return std::unexpected(PairingError::expired());
    }
    return {};
}

PairingResult<void> in_state(const PairingSession& session, PairingSessionState required) {
    if (session.state != required) {
        // A step that needs `Waiting` but finds `Confirming` reports "state Waiting" and "state
        // Confirming".
        return std::unexpected(PairingError::unexpected(state_text(required), state_text(session.state)));
    }
    return {};
}

PairingResult<void> source_role(const PairingSession& session) {
    if (session.role != PairingRole::Source) {
        return std::unexpected(
            PairingError::unexpected("role " + std::string(pairing_role_name(PairingRole::Source)),
                                     "role " + std::string(pairing_role_name(session.role))));
    }
    return {};
}

PairingResult<void> non_terminal(const PairingSession& session) {
    if (is_terminal(session.state)) {
        return std::unexpected(PairingError::unexpected("non-terminal state", state_text(session.state)));
    }
    return {};
}

PairingError wrong_message(std::string_view required, const PairingMessage& received) {
    return PairingError::unexpected(std::string(required), std::string(message_type_name(received)));
}

}  // namespace zuvo::pairing::checks
