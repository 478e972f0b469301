#pragma once

#include <optional>
#include <string>

#include "core/crypto/event.hpp"
#include "pairing/messages/pairing_message.hpp"
#include "pairing/session/pairing_error.hpp"
#include "pairing/session/pairing_session.hpp"

namespace zuvo::pairing {

// One handler per step of the session. Each takes the session exclusively, runs its checks in a
// fixed order and either answers or refuses with a `PairingError`; a refusal leaves the session as
// the steps before the failing one left it. Events are received signed events.

inline constexpr std::string_view desktop_code_confirmation = "desktop-code-v1";
inline constexpr std::uint8_t code_attempts = 5;

struct OfferAccepted {
    std::string sas;  // six digits
    bool desktop_code_mode = false;
};

struct DesktopCodeSent {
    SecretBytes code;  // six digits, shown to the person
    crypto::SignedEvent event;
};

struct CodeSubmitAnswer {
    crypto::SignedEvent event;  // `SasConfirm` when the code matched, else `CodeRejected`
    bool matched = false;
};

PairingResult<OfferAccepted> pairing_on_offer(PairingSession& session, const crypto::SignedEvent& event);
PairingResult<DesktopCodeSent> pairing_send_desktop_code(PairingSession& session);
PairingResult<CodeSubmitAnswer> pairing_on_code_submit(PairingSession& session,
                                                       const crypto::SignedEvent& event);
PairingResult<crypto::SignedEvent> pairing_send_sas_confirm(PairingSession& session);
// The payload is wiped and released on every path.
PairingResult<crypto::SignedEvent> pairing_send_payload(PairingSession& session, PayloadType type,
                                                        SecretBytes payload);
PairingResult<void> pairing_on_complete(PairingSession& session, const crypto::SignedEvent& event);
PairingResult<AbortReason> pairing_on_abort(PairingSession& session, const crypto::SignedEvent& event);
// No event when the peer is not known yet: there is nobody to tell.
PairingResult<std::optional<crypto::SignedEvent>> pairing_send_abort(PairingSession& session,
                                                                     AbortReason reason);

}  // namespace zuvo::pairing
