#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace zuvo::app::dispatch {

// Runs a blocking body once on the blocking pool and awaits its value without holding a runtime
// worker. The body owns everything moved into it. A body that ends abnormally, or a pool that is
// shutting down, gives the runtime's description of the failure instead of a value.
template <typename Body>
boost::asio::awaitable<std::expected<std::invoke_result_t<Body&>, std::string>> run_on_blocking_pool(
    boost::asio::any_io_executor blocking, Body body) {
    using Value = std::invoke_result_t<Body&>;
    // A named local handed over by move rather than a temporary inside the co_await expression:
    // g++ 12 gets the lifetime of such temporaries wrong and releases what the body holds twice.
    auto job = [body = std::move(body)]() mutable -> boost::asio::awaitable<Value> { co_return body(); };
    try {
        co_return co_await boost::asio::co_spawn(std::move(blocking), std::move(job),
                                                 boost::asio::use_awaitable);
    } catch (const std::exception& failure) {
        co_return std::unexpected(std::string("blocking task failed: ") + failure.what());
    }
}

}  // namespace zuvo::app::dispatch
