#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace zuvo::app::dispatch {

// Runs a blocking body once on the blocking pool and awaits its value without holding a runtime
// worker. The body owns everything moved into it. A body that ends abnormally gives the
// runtime's description of the failure instead of a value.
//
// The awaiting command's cancellation is not passed on to the body: a body cannot be
// interrupted, and the pool's threads share no strand with the command, so forwarding it would
// only race with the body. A cancelled command still gets its body's outcome; a pool that has
// stopped never runs the body, and the command is not resumed.
template <typename Body>
boost::asio::awaitable<std::expected<std::invoke_result_t<Body&>, std::string>> run_on_blocking_pool(
    boost::asio::any_io_executor blocking, Body body) {
    using Value = std::invoke_result_t<Body&>;
    using Outcome = std::expected<Value, std::string>;
    // A named local handed over by move rather than a temporary inside the co_await expression:
    // g++ 12 gets the lifetime of such temporaries wrong and releases what the body holds twice.
    auto initiation = [blocking = std::move(blocking), body = std::move(body)](auto handler) mutable {
        auto guard = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        boost::asio::post(blocking, [handler = std::move(handler), body = std::move(body),
                                     guard = std::move(guard)]() mutable {
            Outcome outcome = std::unexpected(std::string("blocking task failed: unknown failure"));
            try {
                if constexpr (std::is_void_v<Value>) {
                    body();
                    outcome = Outcome();
                } else {
                    outcome = Outcome(body());
                }
            } catch (const std::exception& failure) {
                outcome = std::unexpected(std::string("blocking task failed: ") + failure.what());
            } catch (...) {
            }
            auto executor = guard.get_executor();
            boost::asio::post(executor,
                              [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                                  std::move(handler)(std::move(outcome));
                              });
        });
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Outcome)>(
        std::move(initiation), boost::asio::use_awaitable);
}

}  // namespace zuvo::app::dispatch
