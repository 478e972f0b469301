/*
 * Waits on a steady timer bound to the awaiting coroutine's own executor, and turns wall-clock
 * time into whole Unix seconds.
 */
#include "platform/clock.hpp"

namespace zuvo::platform {

Task<void> SteadyClock::wait_until(time_point time) {
    asio::steady_timer timer(co_await asio::this_coro::executor, time);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace zuvo::platform

namespace zuvo::platform {

std::uint64_t unix_seconds_at(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A negative count would wrap to a huge number in the unsigned cast.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_now_seconds() {
    return unix_seconds_at(std::chrono::system_clock::now());
}

}  // namespace zuvo::platform
