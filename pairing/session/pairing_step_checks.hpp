/*
 * Declares the checks that session steps run before acting, and opens a received event as the one
 * message type a step expects. `open_as` does not verify the event, so the steps do that before
 * calling it.
 */
#pragma once

#include <variant>

#include "core/crypto/event.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/messages/pairing_message.hpp"
#include "pairing/session/pairing_error.hpp"
#include "pairing/session/pairing_session.hpp"

// The checks the session steps share, each named as the steps use it.
namespace zuvo::pairing::checks {

PairingResult<void> not_expired(const PairingSession& session);
PairingResult<void> in_state(const PairingSession& session, PairingSessionState required);
PairingResult<void> source_role(const PairingSession& session);
PairingResult<void> non_terminal(const PairingSession& session);

PairingError wrong_message(std::string_view required, const PairingMessage& received);

// Opens the event and insists on one alternative.
template <class Message>
PairingResult<Message> open_as(const PairingSession& session, const crypto::SignedEvent& event,
                               std::string_view required_type) {
    auto message = pairing_open_message(session, event);
    if (!message) {
        // A failure to open keeps its own error and is not reported as a wrong type.
        return std::unexpected(std::move(message.error()));
    }
    if (auto* wanted = std::get_if<Message>(&*message)) {
        return std::move(*wanted);
    }
    // Opening a `Complete` as an `Offer` reports "offer" as expected and the received type's name
    // as got.
    return std::unexpected(wrong_message(required_type, *message));
}

}  // namespace zuvo::pairing::checks
