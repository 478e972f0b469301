#include "platform/clock.hpp"

namespace zuvo::platform {

Task<void> SteadyClock::wait_until(time_point time) {
    asio::steady_timer timer(co_await asio::this_coro::executor, time);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace zuvo::platform
