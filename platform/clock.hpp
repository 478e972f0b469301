#pragma once

#include <chrono>
#include <cstdint>

#include "platform/runtime.hpp"

namespace zuvo::platform {

// The monotonic time behind deadlines and waits, replaceable so tests need not wait.
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual time_point now() const = 0;
    // Ends once now() has reached the time; a cancelled wait ends with operation_aborted.
    virtual Task<void> wait_until(time_point time) = 0;

    Task<void> wait_for(duration length) { return wait_until(now() + length); }
};

// std::chrono::steady_clock and Asio's steady timers.
class SteadyClock final : public Clock {
public:
    [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }
    Task<void> wait_until(time_point time) override;
};

}  // namespace zuvo::platform

namespace zuvo::platform {

// The wall clock at `now` as whole seconds since 1970-01-01 UTC, the fraction dropped; 0 for a
// time before 1970.
std::uint64_t unix_seconds_at(std::chrono::system_clock::time_point now);
// The same for the system clock now: the time stamp of events and keep-alive frames.
std::uint64_t unix_now_seconds();

}  // namespace zuvo::platform
