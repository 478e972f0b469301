#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zuvo::app::dispatch {

namespace detail {

// Runs `job` once on the blocking pool and resumes the awaiting coroutine on its own executor once
// it has run. The job is destroyed on the pool, before the coroutine resumes. A job that ends
// abnormally gives the runtime's description of the failure. One function for every body type,
// so that the runtime's hand-over is compiled once rather than for each caller.
boost::asio::awaitable<std::expected<void, std::string>> run_job_on_blocking_pool(
    boost::asio::any_io_executor blocking, std::move_only_function<void()> job);

// Runs `job` on the blocking pool without waiting for it.
void post_job_to_blocking_pool(const boost::asio::any_io_executor& blocking,
                               std::move_only_function<void()> job);

}  // namespace detail

// Hands `value` to the blocking pool to be destroyed there, for values whose destruction blocks on
// the disk (a spool folder of up to 500 MiB removed with all it holds), which must hold up
// neither a runtime worker nor the thread that dispatches commands.
template <typename Value>
void drop_on_blocking_pool(const boost::asio::any_io_executor& blocking, Value value) {
    detail::post_job_to_blocking_pool(
        blocking, [held = std::make_unique<Value>(std::move(value))]() mutable { held.reset(); });
}

// Holds a value for a coroutine and, whichever way the coroutine ends, drops it on the blocking
// pool (see drop_on_blocking_pool).
template <typename Value>
class DroppedOnBlockingPool {
public:
    DroppedOnBlockingPool(boost::asio::any_io_executor blocking, Value value)
        : m_blocking(std::move(blocking)), m_value(std::move(value)) {}
    DroppedOnBlockingPool(const DroppedOnBlockingPool&) = delete;
    DroppedOnBlockingPool& operator=(const DroppedOnBlockingPool&) = delete;
    ~DroppedOnBlockingPool() { drop_on_blocking_pool(m_blocking, std::move(m_value)); }

    Value* operator->() { return &m_value; }

private:
    boost::asio::any_io_executor m_blocking;
    Value m_value;
};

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
    using Stored = std::conditional_t<std::is_void_v<Value>, std::monostate, Value>;
    // Shared with the job, so that a value made after the command was dropped has somewhere to go.
    auto value = std::make_shared<std::optional<Stored>>();
    auto job = [body = std::move(body), value]() mutable {
        if constexpr (std::is_void_v<Value>) {
            body();
            value->emplace();
        } else {
            value->emplace(body());
        }
    };
    // A named local handed over by move rather than a temporary inside the co_await expression:
    // g++ 12 gets the lifetime of such temporaries wrong and releases what the body holds twice.
    auto running = detail::run_job_on_blocking_pool(std::move(blocking), std::move(job));
    auto ran = co_await std::move(running);
    if (!ran) {
        co_return std::unexpected(std::move(ran.error()));
    }
    if constexpr (std::is_void_v<Value>) {
        co_return std::expected<void, std::string>();
    } else {
        co_return std::move(**value);
    }
}

}  // namespace zuvo::app::dispatch
