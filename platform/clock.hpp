#pragma once

#include <chrono>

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
