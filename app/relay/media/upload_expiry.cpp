/*
 * Runs the idle sweep of the uploads in a loop on a fixed timetable, until the stop signal ends
 * the wait between two sweeps.
 */
#include "app/relay/media/upload_expiry.hpp"

#include <cstdlib>
#include <iostream>

#include "app/relay/media/upload_registry.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::relay::media {

boost::asio::awaitable<void> run_upload_expiry(std::shared_ptr<const dispatch::ManagedStates> states,
                                               std::shared_ptr<platform::Clock> clock,
                                               platform::CancelSignal stop) {
    auto next_tick = clock->now();
    while (true) {
        const auto spools = states->find<Spools>();
        const auto uploads = states->find<Uploads>();
        if (spools == nullptr || uploads == nullptr) {
            std::cerr << "The upload service started before Spools and Uploads were registered\n";
            std::abort();
        }
        spools->expire_idle_uploads(*uploads);
        // Counted from the planned time, not from the end of the sweep, so a slow sweep does not
        // shift the timetable: ticks are due at 0, 15, 30 seconds.
        next_tick += upload_expiry_interval;
        auto waited = co_await platform::run_until(clock->wait_until(next_tick), stop, *clock,
                                                   platform::Clock::time_point::max());
        // The deadline is the clock's maximum, so an empty result is taken as the stop.
        if (!waited) {
            co_return;
        }
    }
}

}  // namespace zuvo::app::relay::media
