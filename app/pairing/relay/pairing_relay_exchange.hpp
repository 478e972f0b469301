#pragma once

#include <functional>
#include <string_view>

#include "app/pairing/relay/pairing_connection.hpp"
#include "app/pairing/relay/pairing_decisions.hpp"
#include "app/pairing/relay/pairing_failure.hpp"
#include "app/records/pairing_status.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::pairing {

inline constexpr std::string_view comparison_unavailable_text = "This comparison is no longer available.";
inline constexpr std::string_view pairing_denied_text = "Pairing was canceled.";
inline constexpr auto abort_send_limit = std::chrono::seconds(2);

// What the exchange reports into the pairing's shared record, already bound to its id.
struct PairingProgress {
    std::function<void(records::PairingStatus)> set_status;
    // Just before the account goes out; false when the pairing is no longer the active one or was
    // cancelled, and the account must then stay.
    std::function<bool()> mark_transferring;
};

// Runs the pairing with the phone on the connection until the phone has stored the account,
// something fails, or the caller stops it: the early events first, then relay frames and the
// person's decisions as they come. Run it on a strand (`platform::run_until` gives it one).
platform::Task<PairingEnding> pairing_relay_exchange(PairingConnection& connection,
                                                     PairingDecisionReceiver& decisions,
                                                     const PairingProgress& progress, platform::Clock& clock);

// Tells the phone, when one is known, that the desktop gave up; a write that fails or takes over
// two seconds is dropped.
platform::Task<void> pairing_abort_remote(PairingExchange& exchange,
                                          platform::net::WebSocketConnection& connection,
                                          platform::Clock& clock);

}  // namespace zuvo::app::pairing
