// The primitives the media stores stand on: a once-cell with one filler at a time, a broadcast
// of the latest value, a semaphore with a bounded wait and an anonymous temporary file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/anonymous_file.hpp"
#include "platform/async_once_cell.hpp"
#include "platform/cancellation.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/latest_value_channel.hpp"
#include "platform/runtime.hpp"
#include "testing/manual_clock.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds of real time, even in tests whose own clock is manual, and returns as
// soon as the result is there. Asserting it before get() turns a hang into a test failure.
template <typename T>
bool settles(std::future<T>& future) {
    return future.wait_for(5s) == std::future_status::ready;
}

// That nothing happens can only be sampled, so this watches for 50 ms of real time. A future that
// becomes ready in that span gives false at once.
template <typename T>
bool stays_open(std::future<T>& future) {
    return future.wait_for(50ms) == std::future_status::timeout;
}

using Filled = std::expected<int, std::string>;

// A permit can only be handed out of a future inside an optional.
Task<std::optional<SemaphorePermit>> take_any(CountingSemaphore semaphore) {
    co_return co_await semaphore.take();
}

TEST(AsyncOnceCell, RunsOneFillerAtATimeAndAFailedOrAbandonedOneLeavesItEmpty) {
    Runtime runtime;
    AsyncOnceCell<int> cell;
    std::atomic<int> fillers{0};
    const CancelSignal gate;
    auto failing_after_gate = [&]() -> Task<Filled> {
        // Counting comes before the wait on the gate, so a count of one tells the test that this
        // filler is already inside the cell.
        ++fillers;
        co_await gate.wait();
        co_return std::unexpected(std::string("refused"));
    };
    auto filling = [&]() -> Task<Filled> {
        ++fillers;
        co_return 7;
    };
    auto first = asio::co_spawn(runtime.io_context(), cell.get_or_fill<std::string>(failing_after_gate),
                                asio::use_future);
    // The second caller may only start once the first filler is running. Spawned earlier, it could
    // reach the empty cell first and fill it with 7.
    while (fillers.load() == 0) {
        std::this_thread::yield();
    }
    auto second =
        asio::co_spawn(runtime.io_context(), cell.get_or_fill<std::string>(filling), asio::use_future);
    EXPECT_TRUE(stays_open(second));
    // The count is still one, so the second caller is waiting its turn and has not started its own
    // filler beside the first.
    EXPECT_EQ(fillers.load(), 1);
    gate.cancel();
    ASSERT_TRUE(settles(first));
    EXPECT_EQ(first.get(), std::unexpected(std::string("refused")));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(second.get(), 7);
    // The cell already holds 7, so this call runs no filler and the count stays at two: the one
    // that was refused and the one that succeeded.
    EXPECT_EQ(runtime.run_to_completion(cell.get_or_fill<std::string>(filling)), 7);
    EXPECT_EQ(fillers.load(), 2);
    EXPECT_EQ(cell.get(), 7);

    // A filler whose caller gives up leaves the cell to the next one.
    AsyncOnceCell<int> abandoned;
    testing::ManualClock clock;
    const CancelSignal never;
    auto forever = [&]() -> Task<Filled> {
        co_await never.wait();
        co_return 1;
    };
    // The deadline lies one second ahead on the manual clock, so the real time spent in stays_open
    // cannot reach it; only the advance below does.
    auto given_up =
        asio::co_spawn(runtime.io_context(),
                       run_until(abandoned.get_or_fill<std::string>(forever), never, clock, clock.now() + 1s),
                       asio::use_future);
    EXPECT_TRUE(stays_open(given_up));
    clock.advance(1s);
    ASSERT_TRUE(settles(given_up));
    EXPECT_EQ(given_up.get().error(), Interruption::DeadlineExceeded);
    // A cell still held by the interrupted filler would keep this call waiting. Getting 7, and not
    // 1, shows that a new filler ran.
    EXPECT_EQ(runtime.run_to_completion(abandoned.get_or_fill<std::string>(filling)), 7);
}

TEST(LatestValueChannel, AReceiverWaitsForTheValueItNeedsAndSeesTheSenderGo) {
    Runtime runtime;
    auto [sender, receiver] = make_latest_value_channel(0);
    auto third =
        asio::co_spawn(runtime.io_context(), receiver.wait_until([](const int& value) { return value >= 3; }),
                       asio::use_future);
    // Neither 1 nor 2 meets the condition of at least 3, so both sends leave the wait open.
    sender.send(1);
    sender.send(2);
    EXPECT_TRUE(stays_open(third));
    sender.send(3);
    ASSERT_TRUE(settles(third));
    EXPECT_EQ(third.get(), 3);

    auto never =
        asio::co_spawn(runtime.io_context(),
                       receiver.wait_until([](const int& value) { return value == 10; }), asio::use_future);
    EXPECT_TRUE(stays_open(never));
    { const auto gone = std::move(sender); }
    // Moving the sender into a local of a closed block has destroyed it. No later value can become
    // 10, so the wait ends with an empty optional.
    ASSERT_TRUE(settles(never));
    EXPECT_EQ(never.get(), std::nullopt);
    EXPECT_EQ(receiver.current(), 3);
    // A value that holds is still given after the sender has gone.
    EXPECT_EQ(runtime.run_to_completion(receiver.wait_until([](const int& value) { return value == 3; })), 3);
}

TEST(CountingSemaphore, AWaitEndsWithAPermitHandedBackOrWithNothingAtItsLimit) {
    Runtime runtime;
    testing::ManualClock clock;
    CountingSemaphore semaphore(1);
    std::optional<SemaphorePermit> held = semaphore.try_take();
    ASSERT_TRUE(held);

    auto timed_out = asio::co_spawn(runtime.io_context(), semaphore.take_within(clock, 5s), asio::use_future);
    EXPECT_TRUE(stays_open(timed_out));
    clock.advance(5s);
    ASSERT_TRUE(settles(timed_out));
    EXPECT_FALSE(timed_out.get().has_value());

    auto bounded = asio::co_spawn(runtime.io_context(), semaphore.take_within(clock, 5s), asio::use_future);
    EXPECT_TRUE(stays_open(bounded));
    // Destroying the permit hands it back. The clock has not moved since this wait began, so only
    // the returned permit can have ended it.
    held.reset();
    ASSERT_TRUE(settles(bounded));
    held = bounded.get();
    ASSERT_TRUE(held);

    auto unbounded = asio::co_spawn(runtime.io_context(), take_any(semaphore), asio::use_future);
    // An hour passes on the clock without effect, because take has no limit; only the reset below
    // ends this wait.
    clock.advance(1h);
    EXPECT_TRUE(stays_open(unbounded));
    held.reset();
    ASSERT_TRUE(settles(unbounded));
    EXPECT_TRUE(unbounded.get().has_value());
    // The permit inside the temporary optional of the line above was destroyed with that
    // statement, which brings the count back to one.
    EXPECT_EQ(semaphore.available(), 1u);
}

TEST(AnonymousFile, ReadsWhatWasWrittenAtAnyOffsetAndLeavesNoNameBehind) {
    testing::TemporaryFolder folder;
    // Points temporary files at an empty folder of the test's own, so a name left there makes the
    // is_empty checks fail.
    const testing::ScopedEnvironmentVariable temporary("TMPDIR", folder.path().string());
    {
        auto file = AnonymousFile::create();
        ASSERT_TRUE(file) << file.error();
        const std::string tail = "world";
        const std::string head = "hello";
        // The later part is written first, which leaves bytes 5 to 9 as a hole that must read back
        // as zeros.
        ASSERT_TRUE(file->write_at(10, std::as_bytes(std::span(tail))));
        ASSERT_TRUE(file->write_at(0, std::as_bytes(std::span(head))));
        std::string read(5, '\0');
        ASSERT_TRUE(file->read_at(10, std::as_writable_bytes(std::span(read))));
        EXPECT_EQ(read, "world");
        // Prefilled with x, so the five zeros in the middle must have come from the file. The
        // expected string needs its explicit length of 15, or it would end at the first zero.
        std::string gap(15, 'x');
        ASSERT_TRUE(file->read_at(0, std::as_writable_bytes(std::span(gap))));
        EXPECT_EQ(gap, std::string("hello\0\0\0\0\0world", 15));
        // Sixteen bytes are asked of a file of fifteen: a read that cannot fill its whole buffer
        // is a failure, not a short success.
        std::string beyond(16, '\0');
        EXPECT_FALSE(file->read_at(0, std::as_writable_bytes(std::span(beyond))));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace zuvo::platform
