#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/pairing_status.hpp"
#include "core/crypto/event.hpp"
#include "core/secret.hpp"
#include "pairing/session/pairing_session.hpp"

// The desktop's side of one pairing: the session's steps turned into events to publish and the
// status the person sees. Session refusals never reach the person; each becomes one fixed text or
// an ignored event.
namespace zuvo::app::pairing {

inline constexpr std::string_view cancelled_on_phone_text =
    "Pairing was cancelled on your phone. Try again when you’re ready.";
inline constexpr std::string_view desktop_code_failed_text = "Couldn’t create the desktop verification code.";
inline constexpr std::string_view too_many_codes_text = "Too many incorrect codes. Try pairing again.";
inline constexpr std::string_view phone_could_not_save_text =
    "Your phone couldn’t save the account. Try pairing again.";
inline constexpr std::string_view enter_code_on_phone_text = "Enter the code on your phone to continue.";
inline constexpr std::string_view confirmation_expired_text =
    "This confirmation has expired. Try pairing again.";
inline constexpr std::string_view code_already_used_text = "This pairing code has already been used.";
inline constexpr std::string_view transfer_failed_text = "Couldn’t prepare the pairing transfer.";

// One pairing as the desktop holds it; the account payload is taken out exactly once.
struct PairingExchange {
    zuvo::pairing::PairingSession session;
    std::optional<SecretBytes> account_payload;
    // What the accepted offer asked for: the phone types the desktop's code.
    bool desktop_code = false;
};

// What to publish, in order, and what to show next (nothing: the status stays).
struct PairingReaction {
    std::vector<crypto::SignedEvent> events;
    std::optional<records::PairingStatus> status;
};

using PairingOutcome = std::expected<PairingReaction, std::string>;

// One pairing event from the relay: tried as an abort, an offer, a code (in desktop-code mode
// while confirming) and a completion, in that order.
PairingOutcome pairing_handle_event(PairingExchange& exchange, const crypto::SignedEvent& event);

// The person confirmed that both screens show the same code.
PairingOutcome pairing_confirm_transfer(PairingExchange& exchange);

// Sends the account after the confirmation event `previous`, which goes out first.
PairingOutcome pairing_send_account(PairingExchange& exchange, crypto::SignedEvent previous);

}  // namespace zuvo::app::pairing
