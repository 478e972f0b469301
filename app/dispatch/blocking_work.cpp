/*
 * Moves jobs onto a blocking pool, either awaited by a coroutine or left to run unobserved. The
 * awaited form wraps the post in an asynchronous operation whose outcome travels back to the
 * coroutine's own executor. What a job throws becomes an error text in the first form and is
 * dropped in the second.
 */
#include "app/dispatch/blocking_work.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

namespace zuvo::app::dispatch::detail {

boost::asio::awaitable<std::expected<void, std::string>> run_job_on_blocking_pool(
    boost::asio::any_io_executor blocking, std::move_only_function<void()> job) {
    using Outcome = std::expected<void, std::string>;
    auto initiation = [blocking = std::move(blocking), job = std::move(job)](auto handler) mutable {
        // Counts as work on the coroutine's executor, whose context could otherwise run dry and
        // return while the job is still on the pool.
        auto guard = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        boost::asio::post(blocking, [handler = std::move(handler), job = std::move(job),
                                     guard = std::move(guard)]() mutable {
            // Stands unless the job returns or throws a std::exception, so a thrown int, for
            // example, reports this text.
            Outcome outcome = std::unexpected(std::string("blocking task failed: unknown failure"));
            try {
                job();
                outcome = Outcome();
            } catch (const std::exception& failure) {
                outcome = std::unexpected(std::string("blocking task failed: ") + failure.what());
            } catch (...) {
            }
            // Left to the closure, the job could be destroyed after the coroutine had already
            // resumed.
            job = nullptr;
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

void post_job_to_blocking_pool(const boost::asio::any_io_executor& blocking,
                               std::move_only_function<void()> job) {
    boost::asio::post(blocking, [job = std::move(job)]() mutable {
        try {
            job();
        } catch (...) {
            // A drop that fails leaves what it held for the next sweep; nobody waits for it.
        }
    });
}

}  // namespace zuvo::app::dispatch::detail
