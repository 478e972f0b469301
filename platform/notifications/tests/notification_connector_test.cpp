/*
 * Checks that connecting to a bus which accepts connections but never answers ends at the time
 * limit, or as soon as another thread stops the connector.
 */
#include "platform/notifications/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/silent_session_bus.hpp"

namespace zuvo::platform::notifications {
namespace {

using namespace std::chrono_literals;

TEST(NotificationConnector, GivesUpOnASilentBusAtItsLimitOrAtTheStop) {
    zuvo::testing::SilentSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    const zuvo::testing::ScopedEnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    NotificationConnector connector;

    auto started = std::chrono::steady_clock::now();
    // The short limit is what ends this attempt; the bound of 3 seconds below leaves slack for a
    // slow machine.
    EXPECT_EQ(connector.connect(200ms), std::unexpected(std::string(notification_connect_timed_out_text)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // Stopped from another thread while it waits on the bus, within a limit far away.
    std::thread stopper([&bus, &connector] {
        // The bus has already seen the timed-out attempt, so the second connection is the one now
        // waiting, and the stop lands while it is in flight.
        EXPECT_TRUE(bus.wait_for_connections(2));
        connector.stop();
    });
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(connector.connect(60s), std::unexpected(std::string(notification_connect_stopped_text)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    stopper.join();

    // Once stopped, it does not try again.
    EXPECT_EQ(connector.connect(60s), std::unexpected(std::string(notification_connect_stopped_text)));
}

}  // namespace
}  // namespace zuvo::platform::notifications
