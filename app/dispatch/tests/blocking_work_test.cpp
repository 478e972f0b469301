#include "app/dispatch/blocking_work.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>

namespace zuvo::app::dispatch {
namespace {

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
    EXPECT_EQ(owned.use_count(), 1);
}

}  // namespace
}  // namespace zuvo::app::dispatch
