/*
 * Checks that an identity job runs on the blocking pool it is given, away from the thread that
 * awaits it, and that a job which throws still ends in an error answer.
 */
#include "app/identity/identity_job.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <optional>
#include <stdexcept>
#include <thread>

#include "app/identity/identity_commands.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::identity {
namespace {

using Fixture = testing::IdentityFixture;

// Runs the coroutine on a task context with a separate blocking pool and answers its value.
template <typename Result>
Result run_as_task(boost::asio::awaitable<Result> task) {
    boost::asio::io_context tasks;
    std::optional<Result> result;
    boost::asio::co_spawn(
        tasks, [&]() -> boost::asio::awaitable<void> { result = co_await std::move(task); },
        boost::asio::detached);
    // run() returns once the spawned coroutine is done, so the task and the result, both captured
    // by reference, outlive every use of them.
    tasks.run();
    return std::move(*result);
}

TEST(IdentityJob, RunsTheOperationOnTheBlockingPool) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(50));
    boost::asio::thread_pool blocking(2);
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;

    const auto answer = run_as_task(run_identity_job(blocking.get_executor(), [&] {
        worker = std::this_thread::get_id();
        return restore_answer(*fixture.host);
    }));
    EXPECT_EQ(answer, nlohmann::json(Fixture::public_key_of(50)));
    EXPECT_NE(worker, caller);
}

// The operation throws instead of returning an unexpected value. The awaiting side gets a fixed
// text, and the exception's own "lost" does not reach it.
TEST(IdentityJob, AJobEndingWithoutAnAnswerIsReported) {
    boost::asio::thread_pool blocking(1);
    const auto answer = run_as_task(run_identity_job(
        blocking.get_executor(),
        []() -> std::expected<nlohmann::json, std::string> { throw std::runtime_error("lost"); }));
    EXPECT_EQ(answer.error(), "Identity operation could not complete");
}

}  // namespace
}  // namespace zuvo::app::identity
