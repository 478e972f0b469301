#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

#include "app/dispatch/managed_states.hpp"

namespace zuvo::platform {
class CancelSignal;
class Clock;
}  // namespace zuvo::platform

namespace zuvo::app::relay::media {

inline constexpr std::chrono::seconds upload_expiry_interval{15};

// The upload service: every 15 seconds, the first tick at once, drops the intakes idle for a
// minute, until `stop` fires. `Spools` and `Uploads` are read from the states at every tick; a
// missing one is a fault of the start-up, which ends the process.
boost::asio::awaitable<void> run_upload_expiry(std::shared_ptr<const dispatch::ManagedStates> states,
                                               std::shared_ptr<platform::Clock> clock,
                                               platform::CancelSignal stop);

}  // namespace zuvo::app::relay::media
