/*
 * Checks how a watched value reaches its receivers: a set or the loss of the sender wakes a
 * waiting coroutine, and a change can cut short other work through run_until. Each receiver copy
 * tracks for itself which change it has seen, so the tests keep apart the copy that waits and the
 * one that does not. The waits run on a Runtime while the test thread sets values and watches the
 * futures.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/cancellation.hpp"
#include "platform/runtime.hpp"
#include "platform/watch_cell.hpp"
#include "testing/manual_clock.hpp"

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(WatchCell, ReceiversReadTheValueAndWakeAtTheNextChangeOrTheClosing) {
    Runtime runtime;
    // Held in optionals so that the sender can be destroyed at a chosen moment; the bindings in
    // the block below could not be.
    std::optional<WatchSender> sender;
    std::optional<WatchReceiver> receiver;
    {
        auto [made_sender, made_receiver] = make_watch_cell(false);
        sender.emplace(std::move(made_sender));
        receiver.emplace(made_receiver);
    }
    // Copied before any change, so both start with nothing unseen and differ once this one has
    // waited.
    WatchReceiver waiting = *receiver;
    EXPECT_FALSE(waiting.value());
    EXPECT_FALSE(waiting.has_unseen_change());

    auto woken = asio::co_spawn(runtime.io_context(), waiting.changed(), asio::use_future);
    EXPECT_EQ(woken.wait_for(50ms), std::future_status::timeout);
    sender->set(true);
    EXPECT_EQ(woken.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(receiver->value());
    EXPECT_TRUE(receiver->has_unseen_change()) << "each copy keeps what it has seen";
    EXPECT_FALSE(waiting.has_unseen_change());
    // A receiver newly taken from the sender starts with the current value already seen.
    EXPECT_FALSE(sender->receiver().has_unseen_change());

    // No value is set after this, so the closing alone has to end the wait.
    auto closed = asio::co_spawn(runtime.io_context(), waiting.changed(), asio::use_future);
    sender.reset();
    EXPECT_EQ(closed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiting.is_closed());
    EXPECT_TRUE(waiting.value()) << "the last value stays readable";
}

TEST(WatchCell, RacesEndAtAChangeEvenOneNotYetSeen) {
    Runtime runtime;
    testing::ManualClock clock;
    auto [sender, receiver] = make_watch_cell(false);
    auto race = asio::co_spawn(
        runtime.io_context(),
        run_until(clock.wait_until(Clock::time_point::max()), receiver, clock, Clock::time_point::max()),
        asio::use_future);
    EXPECT_EQ(race.wait_for(50ms), std::future_status::timeout);
    sender.set(true);
    ASSERT_EQ(race.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(race.get().error(), Interruption::Cancelled);

    // Nothing is set after this start. The earlier change, which `receiver` has not yet seen, must
    // end the race without a new one.
    auto late = asio::co_spawn(
        runtime.io_context(),
        run_until(clock.wait_until(Clock::time_point::max()), receiver, clock, Clock::time_point::max()),
        asio::use_future);
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(late.get().error(), Interruption::Cancelled);
}

}  // namespace
}  // namespace zuvo::platform
