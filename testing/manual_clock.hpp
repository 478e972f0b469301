#pragma once

#include <optional>

#include "platform/clock.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::testing {

// A clock that moves only when the test says so; waits end as soon as it reaches them.
class ManualClock final : public platform::Clock {
public:
    [[nodiscard]] time_point now() const override { return time_point(duration(m_queue.released_level())); }
    platform::Task<void> wait_until(time_point time) override {
        return m_queue.wait_for_level(time.time_since_epoch().count());
    }
    void advance(duration length) { m_queue.release_through((now() + length).time_since_epoch().count()); }
    // The earliest time a wait is waiting for, so a test can tell that a timed loop has caught up.
    [[nodiscard]] std::optional<time_point> next_wait() const {
        const auto level = m_queue.lowest_waiting_level();
        return level ? std::optional(time_point(duration(*level))) : std::nullopt;
    }

private:
    // Starts at time zero.
    platform::WaitQueue m_queue = started_queue();
    static platform::WaitQueue started_queue() {
        platform::WaitQueue queue;
        queue.release_through(0);
        return queue;
    }
};

}  // namespace zuvo::testing
