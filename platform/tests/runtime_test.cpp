#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/cancellation.hpp"
#include "platform/runtime.hpp"
#include "testing/manual_clock.hpp"

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

class RuntimeTest : public ::testing::Test {
protected:
    Runtime m_runtime{{.asynchronous = 2, .blocking = 2}};
};

TEST_F(RuntimeTest, BlockingWorkRunsOnTheBlockingPoolAndComesBack) {
    auto result = m_runtime.run_to_completion([](Runtime& runtime) -> Task<std::string> {
        const auto coroutine_thread = std::this_thread::get_id();
        auto worker_thread =
            co_await run_blocking(runtime.blocking_pool(), [] { return std::this_thread::get_id(); });
        EXPECT_NE(worker_thread, coroutine_thread);
        EXPECT_TRUE(runtime.io_context().get_executor().running_in_this_thread());

        bool ran = false;
        auto mark_ran = [&ran] { ran = true; };
        co_await run_blocking(runtime.blocking_pool(), std::move(mark_ran));
        EXPECT_TRUE(ran);

        try {
            co_await run_blocking(runtime.blocking_pool(),
                                  []() -> int { throw std::runtime_error("worker failed"); });
        } catch (const std::runtime_error& error) {
            co_return std::string(error.what());
        }
        co_return std::string("no exception");
    }(m_runtime));
    EXPECT_EQ(result, "worker failed");
}

Task<int> wait_then_answer(Clock& clock, Clock::duration length, int answer) {
    co_await clock.wait_for(length);
    co_return answer;
}

TEST_F(RuntimeTest, RunUntilEndsWithWhicheverComesFirst) {
    testing::ManualClock clock;
    const auto deadline = clock.now() + 10s;

    // The work ends first.
    CancelSignal unused;
    auto finished =
        m_runtime.run_to_completion(run_until(wait_then_answer(clock, 0s, 7), unused, clock, deadline));
    EXPECT_EQ(finished, 7);

    // The deadline passes while the work still waits; the clock moves from another thread.
    std::jthread mover([&clock] {
        std::this_thread::sleep_for(20ms);
        clock.advance(10s);
    });
    auto timed_out =
        m_runtime.run_to_completion(run_until(wait_then_answer(clock, 60s, 1), unused, clock, deadline));
    EXPECT_EQ(timed_out, std::unexpected(Interruption::DeadlineExceeded));
    mover.join();

    // Cancelled from another thread.
    CancelSignal cancel;
    std::jthread canceller([cancel] {
        std::this_thread::sleep_for(20ms);
        cancel.cancel();
    });
    auto cancelled = m_runtime.run_to_completion(
        run_until(wait_then_answer(clock, 60s, 1), cancel, clock, clock.now() + 60s));
    EXPECT_EQ(cancelled, std::unexpected(Interruption::Cancelled));

    // Already cancelled, or already past the deadline: the work never starts.
    std::atomic<bool> started = false;
    auto never = [&started]() -> Task<int> {
        started = true;
        co_return 1;
    };
    EXPECT_EQ(m_runtime.run_to_completion(run_until(never(), cancel, clock, clock.now() + 1s)),
              std::unexpected(Interruption::Cancelled));
    EXPECT_EQ(m_runtime.run_to_completion(run_until(never(), unused, clock, clock.now())),
              std::unexpected(Interruption::DeadlineExceeded));
    EXPECT_FALSE(started);
}

TEST_F(RuntimeTest, TheLosingWorkIsCancelledAndRethrowsWhenItFails) {
    SteadyClock clock;
    std::atomic<bool> work_ended = false;
    auto endless = [&work_ended](Clock& clock) -> Task<void> {
        try {
            co_await clock.wait_for(1h);
        } catch (const boost::system::system_error& error) {
            work_ended = error.code() == asio::error::operation_aborted;
            throw;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    CancelSignal cancel;
    auto result = m_runtime.run_to_completion(run_until(endless(clock), cancel, clock, clock.now() + 50ms));
    EXPECT_EQ(result, std::unexpected(Interruption::DeadlineExceeded));
    EXPECT_TRUE(work_ended);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    auto failing = []() -> Task<int> {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        throw std::logic_error("broken work");
    };
    EXPECT_THROW(m_runtime.run_to_completion(run_until(failing(), cancel, clock, clock.now() + 1h)),
                 std::logic_error);
}

// An outer race that cancels an inner one while the inner one is itself finishing, as two equal
// deadlines make happen on every run, on four threads: nothing of the inner race may be touched
// after it ended (the sanitized build checks that).
TEST(RunUntil, AnOuterRaceMayCancelAnInnerOneThatIsJustFinishing) {
    Runtime runtime({.asynchronous = 4, .blocking = 1});
    SteadyClock clock;
    const CancelSignal never;
    std::atomic<int> deadlines = 0;
    for (int round = 0; round < 400; ++round) {
        const auto deadline = clock.now() + 200us;
        auto inner = run_until(clock.wait_for(1h), never, clock, deadline);
        const auto outcome = runtime.run_to_completion(run_until(std::move(inner), never, clock, deadline));
        deadlines += outcome ? (outcome->has_value() ? 0 : 1) : 1;
    }
    EXPECT_EQ(deadlines, 400);
}

TEST(ManualClock, WaitsEndExactlyWhenTheClockReachesThem) {
    Runtime runtime({.asynchronous = 1, .blocking = 1});
    testing::ManualClock clock;
    // Odd stages: a wait has taken its deadline from the clock; even ones: it has ended.
    std::atomic<int> stage = 0;
    runtime.spawn([](Clock& clock, std::atomic<int>& stage) -> Task<void> {
        auto first = clock.wait_for(5s);
        stage = 1;
        co_await std::move(first);
        stage = 2;
        auto second = clock.wait_for(5s);
        stage = 3;
        co_await std::move(second);
        stage = 4;
    }(clock, stage));
    const auto reaches = [&stage](int wanted) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (stage != wanted && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        return stage == wanted;
    };
    ASSERT_TRUE(reaches(1));
    clock.advance(4s);
    // Time for a wait that ended too early to show it.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(stage, 1);
    clock.advance(1s);
    ASSERT_TRUE(reaches(3));
    clock.advance(5s);
    EXPECT_TRUE(reaches(4));
}

// A transfer resumes its task from a thread of its own, holding the context's work until then.
void resume_from_outside_after(asio::io_context& context, std::chrono::milliseconds delay,
                               std::atomic<bool>& resumed) {
    std::thread([work = asio::make_work_guard(context), delay, &resumed]() mutable {
        std::this_thread::sleep_for(delay);
        asio::post(work.get_executor(), [&resumed] { resumed = true; });
        work.reset();
    }).detach();
}

TEST(RuntimeStop, WaitsForWorkInFlightAndOutlivesWorkBeyondItsGrace) {
    std::atomic<bool> resumed = false;
    {
        Runtime runtime({.asynchronous = 2, .blocking = 1, .stop_grace = 5s});
        resume_from_outside_after(runtime.io_context(), 50ms, resumed);
        runtime.stop();
        EXPECT_TRUE(resumed);
    }

    // Past the grace the runtime stops anyway; the late completion must still find its context.
    static std::atomic<bool> resumed_late = false;
    {
        Runtime runtime({.asynchronous = 1, .blocking = 1, .stop_grace = 20ms});
        resume_from_outside_after(runtime.io_context(), 100ms, resumed_late);
        const auto started = std::chrono::steady_clock::now();
        runtime.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(resumed_late);
}

bool becomes_true(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return flag;
}

TEST(RuntimeStop, LeavesBlockingWorkThatOutlastsItsGraceBehind) {
    // Outlive the runtime: the stuck work ends only after it is gone.
    static std::atomic<bool> started = false;
    static std::atomic<bool> release = false;
    static std::atomic<bool> ended = false;
    {
        Runtime runtime({.asynchronous = 1, .blocking = 1, .stop_grace = 100ms});
        runtime.spawn([](Runtime& runtime) -> Task<void> {
            co_await run_blocking(runtime.blocking_pool(), [] {
                started = true;
                while (!release) {
                    std::this_thread::sleep_for(1ms);
                }
                ended = true;
            });
        }(runtime));
        ASSERT_TRUE(becomes_true(started, 5s));
        const auto stopping = std::chrono::steady_clock::now();
        runtime.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    }
    // The work ends later and posts its completion to the stopped context it was left with.
    release = true;
    EXPECT_TRUE(becomes_true(ended, 5s));
    std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace zuvo::platform
