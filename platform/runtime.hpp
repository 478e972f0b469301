#pragma once

// The one header that brings in Asio; include it only from code that is asynchronous itself.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zuvo::platform {

namespace asio = boost::asio;

template <typename T = void>
using Task = asio::awaitable<T>;

struct RuntimeThreads {
    std::size_t asynchronous = 2;
    std::size_t blocking = 4;
    // How long stopping waits for work still in flight to finish on its own.
    std::chrono::milliseconds stop_grace{std::chrono::seconds(2)};
};

// The asynchronous runtime: an io_context run by a small pool of threads for coroutines, and a
// separate pool for work that blocks (SQLite, key operations, credential access, file walks).
// Coroutines on the io_context may run on any of its threads; state they share needs a strand
// or a mutex.
class Runtime {
public:
    explicit Runtime(RuntimeThreads threads = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    [[nodiscard]] asio::io_context& io_context() { return *m_io_context; }
    [[nodiscard]] asio::any_io_executor executor() { return m_io_context->get_executor(); }
    [[nodiscard]] asio::thread_pool& blocking_pool() { return *m_blocking_pool; }

    // Starts the coroutine on the runtime and lets it run to its end on its own.
    void spawn(Task<void> task) { asio::co_spawn(*m_io_context, std::move(task), asio::detached); }

    // Runs the coroutine on the runtime and waits for its result on the calling thread, which
    // must not be one of the runtime's own. Exceptions of the coroutine are rethrown here.
    template <typename T>
    T run_to_completion(Task<T> task) {
        return asio::co_spawn(*m_io_context, std::move(task), asio::use_future).get();
    }

    // Lets work in flight (tasks, blocking work, transfers that will resume a task) finish for up
    // to the stop grace, then stops both pools. Blocking work still running when the grace is
    // over (a call into a service that never answers) is left behind on its thread, so that stop
    // always returns within the grace; also done on destruction. Must not be called from one of
    // the runtime's own threads.
    void stop();

private:
    using Deadline = std::chrono::steady_clock::time_point;

    void run_tasks();
    bool wait_for_tasks_to_drain(Deadline deadline);
    bool join_blocking_pool_by(Deadline deadline);

    // Work still outstanding after the grace (a transfer that has not ended, blocking work that
    // is stuck) will post its completion to this context later, and a stuck worker still runs
    // on the pool: both are then kept alive rather than destroyed under them.
    std::unique_ptr<asio::io_context> m_io_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::unique_ptr<asio::thread_pool> m_blocking_pool;
    std::vector<std::thread> m_threads;
    std::chrono::milliseconds m_stop_grace;
    std::mutex m_mutex;
    std::condition_variable m_threads_changed;
    std::size_t m_threads_running = 0;
    bool m_drained = true;
    bool m_blocking_joined = false;
    bool m_blocking_left_behind = false;
};

// Runs `work` on the blocking pool and resumes the awaiting coroutine on its own executor with
// the result. An exception of `work` is rethrown in the coroutine. The work itself cannot be
// cancelled: a cancelled caller still waits for it to finish.
template <typename Work>
Task<std::invoke_result_t<Work&>> run_blocking(asio::thread_pool& pool, Work work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        // Named, not a temporary of the co_await expression: g++ 12 destroys the captures of such
        // temporaries twice.
        auto initiation = [&pool, work = std::move(work)](auto handler) mutable {
            auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool, [handler = std::move(handler), work = std::move(work),
                              guard = std::move(guard)]() mutable {
                std::exception_ptr failure;
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
                auto executor = guard.get_executor();
                asio::post(executor, [handler = std::move(handler), failure]() mutable {
                    std::move(handler)(failure);
                });
            });
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
            std::move(initiation), asio::use_awaitable);
    } else {
        auto initiation = [&pool, work = std::move(work)](auto handler) mutable {
            auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool, [handler = std::move(handler), work = std::move(work),
                              guard = std::move(guard)]() mutable {
                std::exception_ptr failure;
                std::optional<Result> result;
                try {
                    result.emplace(work());
                } catch (...) {
                    failure = std::current_exception();
                }
                auto executor = guard.get_executor();
                asio::post(executor,
                           [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                               std::move(handler)(failure, std::move(result));
                           });
            });
        };
        auto outcome = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                     void(std::exception_ptr, std::optional<Result>)>(
            std::move(initiation), asio::use_awaitable);
        co_return std::move(*outcome);
    }
}

}  // namespace zuvo::platform
