#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "app/identity/identity_host.hpp"
#include "app/pairing/pairing_state.hpp"
#include "app/pairing/relay/pairing_failure.hpp"
#include "app/pairing/relay/pairing_relay_connect.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::pairing {

inline constexpr std::string_view setup_timed_out_text =
    "Pairing setup timed out. Check your connection and try again.";
inline constexpr std::string_view pairing_stopped_text =
    "Pairing stopped unexpectedly. Create a new code and try again.";

inline constexpr auto pairing_setup_limit = std::chrono::seconds(35);
inline constexpr auto qr_validity = std::chrono::seconds(115);

// What every pairing task shares: the state it reports into, the identity, the blocking pool and
// the world beyond the relay.
struct PairingTaskContext {
    std::shared_ptr<Pairing> pairing;
    std::shared_ptr<const identity::IdentityHost> host;
    boost::asio::any_io_executor blocking;
    PairingNetwork network;
};

// One pairing from the account step to its final report, giving way to its cancel signal at every
// stage; `finished` is cancelled once the report is in.
platform::Task<void> pairing_run_task(PairingTaskContext context, PairingTaskStart start);

}  // namespace zuvo::app::pairing
