/*
 * Tests three small services: the JSON content type check, the device permission decision and the
 * keyed operation locks. The first two are tables of inputs with expected answers. The lock tests
 * spawn coroutines on a shared io_context, run it on two threads and judge the locks by the order
 * of the recorded start and end events.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/device_permission.hpp"
#include "app/json_content_type.hpp"
#include "app/operation_locks.hpp"

namespace zuvo::app {
namespace {

TEST(JsonContentType, AcceptsTheBareMediaTypeOnly) {
    // Letter case and surrounding blanks are ignored, but a parameter such as charset makes the
    // value fail, as does a longer subtype that merely begins with json.
    const std::pair<std::string_view, bool> cases[] = {
        {"application/json", true},
        {"  Application/JSON\t", true},
        {"APPLICATION/JSON", true},
        {"application/json; charset=utf-8", false},
        {"application/json-patch+json", false},
        {"text/json", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(is_json_content_type(value), expected) << value;
    }
}

TEST(DevicePermission, MicrophoneForBothWindowsCameraForTheHuddleOnly) {
    using dispatch::DevicePermission;
    using dispatch::PermissionDecision;
    using platform::shell::PageOrigin;
    struct Case {
        DevicePermission kind;
        std::string_view label;
        std::optional<PageOrigin> page;
        PermissionDecision decision;
    };
    // The label and the page's origin must both fit: a microphone request from "main" is allowed
    // for a local page and denied for a remote one. A camera request with no known origin is
    // denied, while the kind Other gets no decision with or without an origin.
    const Case cases[] = {
        {DevicePermission::Camera, "huddle", PageOrigin::Local, PermissionDecision::Allow},
        {DevicePermission::Camera, "main", PageOrigin::Local, PermissionDecision::Deny},
        {DevicePermission::Microphone, "main", PageOrigin::Local, PermissionDecision::Allow},
        {DevicePermission::Microphone, "huddle", PageOrigin::Local, PermissionDecision::Allow},
        {DevicePermission::Microphone, "browser-1", PageOrigin::Local, PermissionDecision::Deny},
        {DevicePermission::Microphone, "main", PageOrigin::Remote, PermissionDecision::Deny},
        {DevicePermission::Camera, "huddle", std::nullopt, PermissionDecision::Deny},
        {DevicePermission::Other, "main", PageOrigin::Local, PermissionDecision::NoDecision},
        {DevicePermission::Other, "main", std::nullopt, PermissionDecision::NoDecision},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(dispatch::decide_device_permission(entry.kind, entry.label, entry.page), entry.decision)
            << entry.label;
    }
}

// Operations that hold a key's lock for a while, recording when they start and end.
class OperationLockTest : public ::testing::Test {
protected:
    // The parameters are taken by value because the coroutine outlives the call that spawns it;
    // its frame then owns the name and a share of the lock.
    boost::asio::awaitable<void> operation(std::shared_ptr<OperationLock> lock, std::string name) {
        // The guard lives in the coroutine frame, so the lock stays held across the timer wait
        // below and is released only after the end event is recorded.
        OperationLockGuard guard = co_await lock->acquire();
        record(name + " start");
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        // Holding the lock for 30 ms gives the other operations time to start, if their locks let
        // them.
        timer.expires_after(std::chrono::milliseconds(30));
        co_await timer.async_wait(boost::asio::use_awaitable);
        record(name + " end");
    }

    void record(std::string event) {
        // Operations on different keys can record from both threads at once.
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    // Operations must be spawned before this call, since run() returns once the context has no
    // work left. The join lets the tests read m_events afterwards without the mutex.
    void run_on_two_threads() {
        std::thread second([this] { m_context.run(); });
        m_context.run();
        second.join();
    }

    boost::asio::io_context m_context;
    KeyedOperationLocks m_locks;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST_F(OperationLockTest, OperationsOnOneKeyRunOneAfterTheOther) {
    // Both calls must give the same lock object, otherwise operations on one key would not exclude
    // each other.
    EXPECT_EQ(m_locks.lock_for("agent"), m_locks.lock_for("agent"));
    for (const char* name : {"first", "second", "third"}) {
        boost::asio::co_spawn(m_context, operation(m_locks.lock_for("agent"), name), boost::asio::detached);
    }
    run_on_two_threads();
    EXPECT_EQ(m_events, (std::vector<std::string>{"first start", "first end", "second start", "second end",
                                                  "third start", "third end"}));
}

TEST_F(OperationLockTest, OperationsOnDifferentKeysOverlap) {
    boost::asio::co_spawn(m_context, operation(m_locks.lock_for("one"), "one"), boost::asio::detached);
    boost::asio::co_spawn(m_context, operation(m_locks.lock_for("two"), "two"), boost::asio::detached);
    run_on_two_threads();
    // Stops the test here on a wrong count, so that the indexing below stays in range.
    ASSERT_EQ(m_events.size(), 4u);
    // Two starts before any end prove the overlap. Which key starts first is left open.
    EXPECT_TRUE(m_events[0].ends_with("start"));
    EXPECT_TRUE(m_events[1].ends_with("start"));
}

}  // namespace
}  // namespace zuvo::app
