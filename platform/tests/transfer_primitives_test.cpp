/*
 * Exercises three primitives: a one-shot cancel pair, a counting semaphore and a lock file.
 * Waiting coroutines are spawned on a Runtime and watched through futures, so the test thread can
 * fire, drop or hand back while they are suspended. Deadlines in the semaphore test run on a
 * manual clock, which moves only when the test advances it. Several checks depend on scope:
 * dropping a sender or a permit is itself the event under test.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/counting_semaphore.hpp"
#include "platform/lock_file.hpp"
#include "platform/one_shot_cancel.hpp"
#include "platform/runtime.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::platform {
namespace {

TEST(OneShotCancel, FiresWhenSentOrWhenTheSenderIsDroppedAndWakesAWaiter) {
    auto [sent, sent_receiver] = make_one_shot_cancel();
    EXPECT_FALSE(sent_receiver.has_fired());
    sent.fire();
    EXPECT_TRUE(sent_receiver.has_fired());
    // Firing twice is allowed.
    sent.fire();

    // Declared outside the block so that the receiver can still be asked after its sender has been
    // destroyed at the closing brace.
    std::optional<CancelReceiver> dropped_receiver;
    {
        auto [dropped, receiver] = make_one_shot_cancel();
        dropped_receiver.emplace(receiver);
        EXPECT_FALSE(dropped_receiver->has_fired());
    }
    EXPECT_TRUE(dropped_receiver->has_fired());

    // Firing after the receiver is gone does nothing.
    auto [lonely, gone] = make_one_shot_cancel();
    { auto discarded = std::move(gone); }
    lonely.fire();

    Runtime runtime;
    auto [waker, waited] = make_one_shot_cancel();
    auto woken = asio::co_spawn(runtime.io_context(), waited.wait(), asio::use_future);
    // Still pending after 50ms: the wait must not end before the sender fires or goes.
    EXPECT_EQ(woken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    { auto finished = std::move(waker); }
    EXPECT_EQ(woken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(CountingSemaphore, HandsOutItsPermitsWithoutWaitingAndTakesThemBackWhenDropped) {
    // Declared before the semaphore's block, so this permit is still held when the semaphore is
    // destroyed.
    std::optional<SemaphorePermit> outliving;
    {
        CountingSemaphore semaphore(2);
        std::vector<SemaphorePermit> permits;
        for (int index = 0; index < 2; ++index) {
            auto permit = semaphore.try_take();
            ASSERT_TRUE(permit.has_value());
            permits.push_back(std::move(*permit));
        }
        // With both permits out, the call comes back empty at once instead of waiting.
        EXPECT_FALSE(semaphore.try_take().has_value());
        // Destroying a permit is what returns it: the count goes from 0 to 1, and the next take
        // brings it to 0 again.
        permits.pop_back();
        EXPECT_EQ(semaphore.available(), 1u);
        outliving = semaphore.try_take();
        EXPECT_EQ(semaphore.available(), 0u);
    }
    // Giving back a permit whose semaphore is already gone must do no harm.
    outliving.reset();
}

// Whoever began waiting first gets the next permit handed back; a waiter that gives up (cancel or
// deadline) leaves the line without taking one from those behind it.
TEST(CountingSemaphore, WaitersInTurnAreServedInTheOrderTheyCame) {
    Runtime runtime;
    testing::ManualClock clock;
    CountingSemaphore semaphore(1);
    // The sole permit is taken first, so that all four waiters have to queue.
    auto held = semaphore.try_take();
    ASSERT_TRUE(held.has_value());
    const CancelSignal never;
    const CancelSignal leaving;
    std::vector<int> served;
    std::mutex served_mutex;
    // The coroutine reaches its captures through this lambda object and holds `cancel` by
    // reference, so both must outlive it. They are locals of the test, which gets every future
    // before it ends. A permit obtained here is returned when the coroutine finishes, and that
    // serves the next in line.
    auto waiter = [&](int number, const CancelSignal& cancel,
                      Clock::time_point deadline) -> Task<std::optional<Interruption>> {
        auto permit = co_await semaphore.take_in_turn(cancel, clock, deadline);
        if (!permit) {
            co_return permit.error();
        }
        {
            std::lock_guard lock(served_mutex);
            served.push_back(number);
        }
        co_return std::nullopt;
    };
    const auto far = clock.now() + std::chrono::hours(1);
    std::vector<std::future<std::optional<Interruption>>> waiting;
    auto start = [&](int number, const CancelSignal& cancel, Clock::time_point deadline) {
        waiting.push_back(
            asio::co_spawn(runtime.io_context(), waiter(number, cancel, deadline), asio::use_future));
        // Each joins the line before the next one starts.
        const std::size_t before = waiting.size() - 1;
        // `before` is the count of earlier waiters, none of which has left yet. For the third
        // waiter it is 2, and the loop ends when the line grows to 3.
        while (semaphore.waiting_in_turn() == before) {
            std::this_thread::yield();
        }
    };
    start(1, never, far);
    start(2, leaving, far);
    // One second on the manual clock, so this waiter stays in line until the clock is advanced
    // below.
    start(3, never, clock.now() + std::chrono::seconds(1));
    start(4, never, far);
    leaving.cancel();
    EXPECT_EQ(waiting[1].get(), Interruption::Cancelled);
    // Two seconds pass the third waiter's deadline but stay far from the hour given to the others.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(waiting[2].get(), Interruption::DeadlineExceeded);
    // Waiters 2 and 3 have left by now, so the permit goes to 1 and, when 1 finishes, to 4.
    held.reset();
    EXPECT_EQ(waiting[0].get(), std::nullopt);
    EXPECT_EQ(waiting[3].get(), std::nullopt);
    EXPECT_EQ(served, (std::vector<int>{1, 4}));
    // A coroutine's locals are destroyed before its future is ready, so the permit is back by this
    // point.
    EXPECT_EQ(semaphore.available(), 1u);
}

TEST(LockFile, AnExistingOnlyOpenCreatesNothing) {
    testing::TemporaryFolder folder;
    const auto missing = LockFile::open(folder / "missing", LockFileCreation::ExistingOnly);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    // Without the second argument, open creates the file; the existing-only open after it then
    // finds one.
    ASSERT_TRUE(LockFile::open(folder / "made").has_value());
    EXPECT_TRUE(LockFile::open(folder / "made", LockFileCreation::ExistingOnly).has_value());
}

}  // namespace
}  // namespace zuvo::platform
