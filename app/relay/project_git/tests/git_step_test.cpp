// One git step with stand-in children: the output cap, the folder size watch, the deadline and
// the cancel, and what is left of the child's processes afterwards.
#include "app/relay/project_git/git_step.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "platform/runtime.hpp"
#include "testing/child_process.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::project_git {
namespace {

using namespace std::chrono_literals;

class GitStepTest : public ::testing::Test {
protected:
    GitContext context(std::uint64_t size_limit = repository_size_limit) {
        return GitContext{.program = "/bin/sh",
                          .directory = m_folder / "repository",
                          .environment = {{"PATH", "/usr/bin:/bin"}},
                          .deadline = m_clock->now() + 12s,
                          .cancelled = m_cancel,
                          .clock = m_clock,
                          .size_limit = size_limit};
    }

    std::future<GitStepResult> start(const GitContext& step_context, const std::string& script) {
        return platform::asio::co_spawn(m_runtime.io_context(), run_git_step(step_context, {"-c", script}),
                                        platform::asio::use_future);
    }

    // Waits until the stand-in child has written its marker file.
    void wait_for_marker(const std::string& name) const {
        while (!std::filesystem::exists(m_folder / "repository" / name)) {
            std::this_thread::sleep_for(1ms);
        }
    }

    void SetUp() override { std::filesystem::create_directories(m_folder / "repository"); }

    testing::TemporaryFolder m_folder;
    std::shared_ptr<testing::ManualClock> m_clock = std::make_shared<testing::ManualClock>();
    platform::CancelSignal m_cancel;
    platform::Runtime m_runtime{{.asynchronous = 2, .blocking = 1}};
};

TEST_F(GitStepTest, FourMebibytesAreTheOutputAndOneByteMoreFailsWithoutWaitingForTheExit) {
    const GitContext step = context();
    const GitStepResult exact = start(step, "head -c 4194304 /dev/zero").get();
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), 4'194'304u);
    // The child would sleep for far longer than the test may take.
    EXPECT_EQ(start(step, "head -c 4194305 /dev/zero; sleep 1000").get(),
              GitStepResult(std::unexpected(502)));
    EXPECT_EQ(start(step, "echo out; exit 3").get(), GitStepResult(std::unexpected(502)));
}

TEST_F(GitStepTest, TheFolderIsMeasuredAtTheExitAndEveryHundredMilliseconds) {
    const GitContext step = context(1000);
    const std::string fill = "head -c 1000 /dev/zero > filled; ";
    EXPECT_EQ(start(step, fill + "echo done").get(), GitStepResult("done\n"));
    EXPECT_EQ(start(step, fill + "echo x >> filled; echo done").get(), GitStepResult(std::unexpected(502)));

    std::filesystem::remove(m_folder / "repository" / "filled");
    auto sleeping = start(step, "head -c 1001 /dev/zero > over; touch marker; sleep 1000");
    wait_for_marker("marker");
    // The step may arm its next measuring only after the marker is there; the clock is moved on
    // until it has measured.
    while (sleeping.wait_for(10ms) != std::future_status::ready) {
        m_clock->advance(100ms);
    }
    EXPECT_EQ(sleeping.get(), GitStepResult(std::unexpected(502)));
}

TEST_F(GitStepTest, TheDeadlineEndsTheStepAndTheWholeGroupEvenWhatIgnoresTermAndHangup) {
    const GitContext step = context();
    auto stalled =
        start(step, "trap '' TERM HUP; (trap '' TERM HUP; sleep 1000) & echo $$ > group; touch marker; wait");
    wait_for_marker("marker");
    const int group = std::stoi(testing::read_file(m_folder / "repository" / "group"));
    // The step may arm its wait for the deadline only after the marker is there; the clock is
    // moved on until the step has ended.
    while (stalled.wait_for(10ms) != std::future_status::ready) {
        m_clock->advance(12s);
    }
    EXPECT_EQ(stalled.get(), GitStepResult(std::unexpected(503)));
    EXPECT_FALSE(testing::process_group_runs(group));
}

TEST_F(GitStepTest, ACancelEndsARunningStepAndAStepAfterACancelOrTheDeadlineStartsNothing) {
    GitContext step = context();
    auto running = start(step, "touch marker; sleep 1000");
    wait_for_marker("marker");
    m_cancel.cancel();
    EXPECT_EQ(running.get(), GitStepResult(std::unexpected(499)));

    // A program that cannot start would answer 502: these statuses come before any start.
    step.program = m_folder / "no-such-program";
    EXPECT_EQ(start(step, "").get(), GitStepResult(std::unexpected(499)));
    step.cancelled = platform::CancelSignal{};
    EXPECT_EQ(start(step, "").get(), GitStepResult(std::unexpected(502)));
    step.deadline = m_clock->now();
    EXPECT_EQ(start(step, "").get(), GitStepResult(std::unexpected(503)));
}

}  // namespace
}  // namespace zuvo::app::relay::project_git
