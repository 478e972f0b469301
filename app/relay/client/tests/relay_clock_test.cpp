/*
 * Checks that the relay clock turns a system time into unsigned whole seconds, or an error before
 * the epoch.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/relay/client/relay_clock.hpp"

namespace zuvo::app::relay {
namespace {

TEST(RelayClock, ReadsWholeSecondsAndRefusesTimesBeforeTheEpoch) {
    using std::chrono::system_clock;
    // The 999 ms are cut off, not rounded up to 1'700'000'001.
    EXPECT_EQ(relay_seconds_at(system_clock::time_point{} + std::chrono::milliseconds(1'700'000'000'999)),
              1'700'000'000u);
    // The epoch itself is valid and gives zero.
    EXPECT_EQ(relay_seconds_at(system_clock::time_point{}), 0u);
    EXPECT_EQ(relay_seconds_at(system_clock::time_point{} - std::chrono::seconds(1)).error(),
              "System clock is unavailable");
    EXPECT_GT(relay_now().value(), 1'700'000'000u);
}

}  // namespace
}  // namespace zuvo::app::relay
