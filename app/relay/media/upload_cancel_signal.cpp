/*
 * Turns a one-shot receiver into a cancel signal. If the receiver has already fired, the signal
 * comes back cancelled; otherwise a detached coroutine takes over the receiver, waits for it and
 * cancels its copy of the signal, while the caller carries on.
 */
#include "app/relay/media/upload_cancel_signal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace zuvo::app::relay::media {
namespace {

platform::Task<void> forward_cancel(platform::CancelReceiver receiver, platform::CancelSignal signal) {
    co_await receiver.wait();
    signal.cancel();
}

}  // namespace

platform::Task<platform::CancelSignal> cancel_signal_of(platform::CancelReceiver receiver) {
    platform::CancelSignal signal;
    if (receiver.has_fired()) {
        signal.cancel();
        co_return signal;
    }
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                          forward_cancel(std::move(receiver), signal), boost::asio::detached);
    co_return signal;
}

}  // namespace zuvo::app::relay::media
