/*
 * Tests running a host command as a job whose output is handled by a step passed in by the caller.
 * The fixture's run fills in the settings, hands over the arguments and the step, and blocks until
 * the coroutine has finished on its runtime. The step gets the output descriptor and the child,
 * and its result, bytes or a status number, is what the run answers. The cases cover a command
 * that succeeds, a program that is absent or cannot start, and a step that gives up while its
 * processes still run.
 */
#include "app/plugin_host/host_job_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/async_pipe.hpp"
#include "platform/process_capture.hpp"
#include "testing/child_process.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugin_host {
namespace {

using namespace std::chrono_literals;

// The project read's step in miniature: the whole output, then 502 unless the exit is 0.
platform::Task<JobRunOutput> read_all_then_exit(platform::FileDescriptor output, platform::ProcessJob& child,
                                                platform::Clock::time_point, platform::CancelSignal) {
    // The pipe takes over the descriptor and works on the executor this coroutine already runs on.
    platform::AsyncPipe pipe(co_await platform::asio::this_coro::executor, std::move(output));
    std::string bytes;
    for (;;) {
        auto chunk = co_await pipe.read_some(4096);
        if (!chunk) {
            co_return std::unexpected(502);
        }
        // An empty chunk marks the end of the output, while a failed read was turned into 502
        // above.
        if (chunk->empty()) {
            break;
        }
        bytes += *chunk;
    }
    // The exit is awaited only after the output has ended. A child that fills the pipe blocks
    // until someone reads, so waiting for it first could leave both sides stuck.
    auto status = co_await platform::wait_for_exit(child);
    if (!status || !status->succeeded()) {
        co_return std::unexpected(502);
    }
    co_return bytes;
}

class HostJobRun : public ::testing::Test {
protected:
    // The deadline is counted from each call and measured on a real clock, so a run that hangs has
    // ten seconds from its own start.
    JobRunOutput run(std::optional<std::filesystem::path> program, std::vector<std::string> arguments,
                     JobOutputStep step = read_all_then_exit) {
        JobRunSettings settings{.program = std::move(program),
                                .working_folder = m_folder.path(),
                                .environment = {{"PATH", "/usr/bin:/bin"}},
                                .deadline = m_clock.now() + 10s,
                                .cancel = {}};
        return m_runtime.run_to_completion(
            host_command_run_in_job(std::move(settings), std::move(arguments), std::move(step), m_clock));
    }

    testing::TemporaryFolder m_folder;
    platform::Runtime m_runtime{{.asynchronous = 2, .blocking = 1}};
    platform::SteadyClock m_clock;
};

TEST_F(HostJobRun, AnswersGitsOwnBytes) {
    std::filesystem::create_directories(m_folder / "work");
    testing::write_file(m_folder / "work" / "README", "hello\n");
    const auto head = testing::make_bare_repository(m_folder.path(), "project.git", m_folder / "work");
    ASSERT_TRUE(head) << head.error();
    const auto bytes = run("git", {"-C", (m_folder / "project.git").string(), "rev-parse", "HEAD"});
    ASSERT_TRUE(bytes) << bytes.error();
    // rev-parse ends its line with a newline. Expecting it here shows that the output is passed on
    // untrimmed.
    EXPECT_EQ(*bytes, *head + "\n");
}

TEST_F(HostJobRun, NoProgramAndAnUnstartableOneAreStatuses) {
    // No program at all and a path that leads to nothing have separate statuses, so a caller can
    // tell them apart.
    EXPECT_EQ(run(std::nullopt, {}), JobRunOutput(std::unexpected(job_run_no_program_status)));
    EXPECT_EQ(run(m_folder / "no-such-git", {}), JobRunOutput(std::unexpected(job_run_start_failed_status)));
}

TEST_F(HostJobRun, AStatusDrainsTheGroupAndKillsTheChild) {
    pid_t group = 0;
    const JobOutputStep give_up = [&](platform::FileDescriptor, platform::ProcessJob& child,
                                      platform::Clock::time_point,
                                      platform::CancelSignal) -> platform::Task<JobRunOutput> {
        // The child's process id is kept as its group's id, to look the group up after the run.
        // The step returns at once, without reading the output or waiting for the child.
        group = child.process_id();
        co_return std::unexpected(504);
    };
    const auto started = std::chrono::steady_clock::now();
    // The shell starts one sleep in the background and another in the foreground, so ending the
    // shell alone would leave processes of the group running.
    EXPECT_EQ(run("/bin/sh", {"-c", "sleep 100 & sleep 100"}, give_up), JobRunOutput(std::unexpected(504)));
    // The run has to end sooner than the full grace period, although both sleeps would last 100
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, job_run_drain_grace);
    // A group still at 0 would mean that the step was never called, and the check after it would
    // then say nothing about the child.
    ASSERT_GT(group, 0);
    EXPECT_FALSE(testing::process_group_runs(group));
}

}  // namespace
}  // namespace zuvo::app::plugin_host
