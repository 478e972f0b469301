/*
 * Checks the blocking pool helpers: on which thread values are destroyed, and how a body's outcome
 * comes back to the coroutine. Each test drives the coroutine from an io_context on the test
 * thread and gives the blocking part to a real thread pool. The pool is joined before the results
 * are read, so nothing is still running when they are compared.
 */
#include "app/dispatch/blocking_work.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zuvo::app::dispatch {
namespace {

// Records the thread it was destroyed on.
struct DestroyedOn {
    // Shared, so that the test can still read the id after the object is gone.
    std::shared_ptr<std::thread::id> thread = std::make_shared<std::thread::id>();
    DestroyedOn() = default;
    // Moving empties the source, so objects that were moved from on the way to the pool record
    // nothing and only the last holder of the value does.
    DestroyedOn(DestroyedOn&& other) noexcept : thread(std::exchange(other.thread, nullptr)) {}
    DestroyedOn& operator=(DestroyedOn&&) = delete;
    ~DestroyedOn() {
        if (thread) {
            *thread = std::this_thread::get_id();
        }
    }
};

TEST(BlockingWork, DroppedValuesAreDestroyedOnThePoolWhicheverWayTheCoroutineEnds) {
    boost::asio::io_context tasks;
    boost::asio::thread_pool blocking(1);
    std::thread::id pool_thread;
    // The pool has a single thread, so the id noted here is the one that both values must report.
    boost::asio::post(blocking, [&] { pool_thread = std::this_thread::get_id(); });
    DestroyedOn dropped;
    DestroyedOn held;
    const auto dropped_on = dropped.thread;
    const auto held_on = held.thread;
    drop_on_blocking_pool(blocking.get_executor(), std::move(dropped));
    auto task = [&]() -> boost::asio::awaitable<void> {
        // The holder goes out of scope on the thread that runs `tasks`, yet the value inside it
        // must be destroyed on the pool.
        const DroppedOnBlockingPool<DestroyedOn> holder(blocking.get_executor(), std::move(held));
        co_return;
    };
    boost::asio::co_spawn(tasks, task, boost::asio::detached);
    tasks.run();
    blocking.join();
    EXPECT_EQ(*dropped_on, pool_thread);
    EXPECT_EQ(*held_on, pool_thread);
}

TEST(BlockingWork, TheBodyKeepsWhatItOwnsUntilItRanAndThenLetsGo) {
    boost::asio::io_context tasks;
    boost::asio::thread_pool blocking(1);
    auto owned = std::make_shared<int>(7);
    std::optional<std::expected<int, std::string>> answer;
    auto task = [&]() -> boost::asio::awaitable<void> {
        auto body = [held = owned] { return *held * 6; };
        answer = co_await run_on_blocking_pool(blocking.get_executor(), std::move(body));
    };
    boost::asio::co_spawn(tasks, task, boost::asio::detached);
    tasks.run();
    blocking.join();
    EXPECT_EQ(answer, 42);
    // The count is back to 1 only if the body's copy was released too, after it had computed 7 *
    // 6.
    EXPECT_EQ(owned.use_count(), 1);
}

// A failing body gives the runtime's text; a command cancelled while its body runs (as the
// dispatcher cancels at exit, from the command's side while the body runs on the pool) still
// gets the body's outcome.
TEST(BlockingWork, ACancelledCommandStillGetsItsBodysOutcome) {
    boost::asio::io_context tasks;
    boost::asio::thread_pool blocking(2);
    boost::asio::cancellation_signal cancel;
    std::atomic<bool> body_started = false;
    std::atomic<bool> body_may_end = false;
    std::optional<std::expected<int, std::string>> answer;
    std::optional<std::expected<void, std::string>> failure;
    auto task = [&]() -> boost::asio::awaitable<void> {
        auto body = [&] {
            body_started = true;
            while (!body_may_end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 42;
        };
        auto failing = [] { throw std::runtime_error("disk gone"); };
        // The failing body is over before the long one starts, so `body_started` can only mean
        // that the long one is running.
        failure = co_await run_on_blocking_pool(blocking.get_executor(), std::move(failing));
        answer = co_await run_on_blocking_pool(blocking.get_executor(), std::move(body));
    };
    boost::asio::co_spawn(tasks, task,
                          boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::detached));
    std::thread canceller([&] {
        while (!body_started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The signal is emitted on the context that runs the command, because a cancellation
        // signal must not be used from several threads at once.
        boost::asio::post(tasks, [&cancel] { cancel.emit(boost::asio::cancellation_type::terminal); });
        // The pause gives the cancellation time to arrive while the body is still looping; only
        // then may the body end.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        body_may_end = true;
    });
    tasks.run();
    canceller.join();
    blocking.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(failure, std::unexpected(std::string("blocking task failed: disk gone")));
}

}  // namespace
}  // namespace zuvo::app::dispatch
