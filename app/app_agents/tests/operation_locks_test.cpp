#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_agents/operation_locks.hpp"

namespace zuvo::app::app_agents {
namespace {

// Operations that hold a key's lock for a while, recording when they start and end.
class OperationLockTest : public ::testing::Test {
protected:
    boost::asio::awaitable<void> operation(std::shared_ptr<OperationLock> lock, std::string name) {
        OperationLockGuard guard = co_await lock->acquire();
        record(name + " start");
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(30));
        co_await timer.async_wait(boost::asio::use_awaitable);
        record(name + " end");
    }

    void record(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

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
    EXPECT_EQ(m_locks.lock_for("agent"), m_locks.lock_for("agent"));
    // The operations start on one strand, so they ask for the lock in the order they were spawned;
    // only the lock keeps them apart while each waits on its timer.
    auto strand = boost::asio::make_strand(m_context);
    for (const char* name : {"first", "second", "third"}) {
        boost::asio::co_spawn(strand, operation(m_locks.lock_for("agent"), name), boost::asio::detached);
    }
    run_on_two_threads();
    EXPECT_EQ(m_events, (std::vector<std::string>{"first start", "first end", "second start", "second end",
                                                  "third start", "third end"}));
}

TEST_F(OperationLockTest, OperationsOnDifferentKeysOverlap) {
    boost::asio::co_spawn(m_context, operation(m_locks.lock_for("one"), "one"), boost::asio::detached);
    boost::asio::co_spawn(m_context, operation(m_locks.lock_for("two"), "two"), boost::asio::detached);
    run_on_two_threads();
    ASSERT_EQ(m_events.size(), 4u);
    EXPECT_TRUE(m_events[0].ends_with("start"));
    EXPECT_TRUE(m_events[1].ends_with("start"));
}

}  // namespace
}  // namespace zuvo::app::app_agents
