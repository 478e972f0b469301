/*
 * Starts real child processes and checks their environment, streams, exit reports and output caps,
 * and that nothing they leave behind survives. The fixture's tests go through run, which drives
 * run_and_capture to its end on a runtime; the others hold a ProcessJob and call its waits and
 * kills themselves. Tests about killing learn a grandchild's process id from a pipe or a file and
 * then watch it through /proc, so they depend on Linux. The last two tests cover files given to a
 * child as its streams, and folder listings made through an open descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/async_pipe.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"
#include "platform/process_capture.hpp"
#include "platform/process_job.hpp"
#include "platform/runtime.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

// The child's whole environment is this one PATH. Callers adjust streams and folder on the
// returned command before starting it.
ProcessCommand shell(const std::string& script) {
    ProcessCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", script};
    command.environment = {{"PATH", "/usr/bin:/bin"}};
    return command;
}

// Whether the process still runs; an unreaped zombie has ended.
bool process_runs(pid_t process_id) {
    std::ifstream stat_file("/proc/" + std::to_string(process_id) + "/stat");
    std::string line;
    // Once a process has been reaped its stat file is gone, so a failed read means it has ended.
    if (!std::getline(stat_file, line)) {
        return false;
    }
    // The state letter follows the program name, which stands in parentheses and may itself hold
    // spaces or parentheses, hence the search from the end. In "42 (sleep) S" the last parenthesis
    // is at index 9 and the state at 11.
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// Reads byte by byte, so nothing after the newline is taken from the pipe. It blocks until a
// newline, the end of the stream or an error, and returns what came before without the newline.
std::string read_line(const FileDescriptor& descriptor) {
    std::string line;
    char character = 0;
    while (::read(descriptor.get(), &character, 1) == 1 && character != '\n') {
        line.push_back(character);
    }
    return line;
}

class ProcessTest : public ::testing::Test {
protected:
    // Blocks the test's thread until the capture has ended. With the defaults there is no input,
    // and the test holds no signal to cancel it with.
    std::expected<CapturedOutput, CaptureFailure> run(ProcessCommand command, std::string input = {},
                                                      CaptureLimits limits = {}, CancelSignal cancel = {}) {
        return m_runtime.run_to_completion(
            run_and_capture(std::move(command), std::move(input), limits, std::move(cancel), m_clock));
    }

    Runtime m_runtime{{.asynchronous = 2, .blocking = 1}};
    SteadyClock m_clock;
};

TEST_F(ProcessTest, TheChildSeesOnlyTheGivenEnvironmentAndFolder) {
    ::setenv("ZUVO_PARENT_ONLY", "secret", 1);
    testing::TemporaryFolder folder;
    ProcessCommand command;
    command.program = "env";  // found on the given PATH
    command.environment = {{"PATH", "/usr/bin:/bin"}, {"ZUVO_GIVEN", "a b=c"}};
    auto captured = run(command);
    ::unsetenv("ZUVO_PARENT_ONLY");
    ASSERT_TRUE(captured.has_value())
        << static_cast<int>(captured.error().kind) << " " << captured.error().error.message();
    // env prints its whole environment, so the exact match also rules out the variable set in the
    // parent. The value with a space and a second equals sign arrives unchanged.
    EXPECT_EQ(captured->output, "PATH=/usr/bin:/bin\nZUVO_GIVEN=a b=c\n");
    EXPECT_TRUE(captured->status.succeeded());

    auto in_folder = shell("pwd");
    in_folder.working_folder = folder.path();
    EXPECT_EQ(run(in_folder)->output, folder.path().string() + "\n");
}

TEST_F(ProcessTest, EveryOtherDescriptorIsClosed) {
    // A descriptor without close-on-exec, as a library might leave one.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // A copy made by dup2 does not carry close-on-exec, so it would reach the child unless the
    // start closes it.
    ASSERT_EQ(::dup2(ends[0], 100), 100);
    // The shell expands $$ to its own process id, so the listing names the descriptors of the
    // started program. A leaked 100 or pipe end would break the exact match.
    auto captured = run(shell("ls /proc/$$/fd"));
    ::close(100);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->output, "0\n1\n2\n");
}

TEST_F(ProcessTest, InputAndOutputFlowAtOnce) {
    // Larger than a pipe buffer both ways: writing all input before reading would stall.
    std::string input(1 << 20, 'x');
    // The echo runs only after cat has met the end of its input, so "done" also shows that the
    // input pipe was closed once all was written.
    auto command = shell("cat; echo done >&2");
    command.input = StandardStream::Pipe;
    command.error = StandardStream::Pipe;
    // The input is 1 MiB and the cap 2 MiB, so the cap plays no part here.
    auto captured = run(command, input, {.maximum_output_bytes = 2 << 20});
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->output.size(), input.size());
    EXPECT_EQ(captured->error_output, "done\n");
}

TEST_F(ProcessTest, ReportsExitCodesSignalsAndStartFailures) {
    EXPECT_EQ(run(shell("exit 3"))->status.exit_code, 3);
    // The shell kills itself. A death by signal leaves the exit code empty and reports the signal
    // in its place.
    auto killed = run(shell("kill -9 $$"));
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->status.exit_code, std::nullopt);
    EXPECT_EQ(killed->status.signal, SIGKILL);

    ProcessCommand missing;
    missing.program = "zuvo-no-such-program";
    missing.environment = {{"PATH", "/usr/bin:/bin"}};
    auto failed = run(missing);
    ASSERT_FALSE(failed.has_value());
    // A program that cannot be found is a failure of the start with its own error code, not the
    // exit status of a child.
    EXPECT_EQ(failed.error().kind, CaptureFailureKind::StartFailed);
    EXPECT_EQ(failed.error().error, std::errc::no_such_file_or_directory);

    // Without PATH in the child's environment, this process's own PATH is not searched.
    ProcessCommand unlisted;
    unlisted.program = "zuvo-only-on-parent-path";
    EXPECT_FALSE(run(unlisted).has_value());
}

TEST_F(ProcessTest, OutputIsCappedPerStream) {
    // The cap is inclusive: with 4096 allowed, 4096 bytes pass and 4097 fail. The third case shows
    // that error output alone can exceed it.
    const std::pair<std::string, bool> cases[] = {
        {"head -c 4096 /dev/zero", true},
        {"head -c 4097 /dev/zero", false},
        {"head -c 4097 /dev/zero >&2", false},
        // A child that keeps writing is stopped at the cap, not read to its end.
        {"exec cat /dev/zero", false},
    };
    for (const auto& [script, fits] : cases) {
        auto command = shell(script);
        command.error = StandardStream::Pipe;
        auto captured = run(command, {}, {.maximum_output_bytes = 4096});
        EXPECT_EQ(captured.has_value(), fits) << script;
        if (!fits) {
            ASSERT_FALSE(captured.has_value());
            EXPECT_EQ(captured.error().kind, CaptureFailureKind::OutputTooLarge) << script;
        }
    }
}

TEST_F(ProcessTest, DeadlineAndCancelKillTheWholeGroup) {
    for (const bool by_cancel : {false, true}) {
        testing::TemporaryFolder folder;
        const auto pid_file = folder / "grandchild";
        // The background sleep is the grandchild, and its id goes to a file because a failed
        // capture returns no output. The second sleep keeps the shell alive, so nothing ends by
        // itself within the test.
        auto command = shell("sleep 300 & echo $! > " + pid_file.string() + "; sleep 300");
        CancelSignal cancel;
        CaptureLimits limits;
        // In the cancel round the deadline is out of reach, so only the signal can end the run.
        // The 300 ms in either round leave the shell time to write the id.
        limits.deadline = by_cancel ? Clock::time_point::max() : m_clock.now() + 300ms;
        // Declared outside the if because a jthread joins when destroyed. Inside that block it
        // would finish, and cancel, before the run had even begun.
        std::jthread canceller;
        if (by_cancel) {
            // The thread holds a copy of the signal, and cancelling the copy reaches the run
            // because copies share their state.
            canceller = std::jthread([cancel] {
                std::this_thread::sleep_for(300ms);
                cancel.cancel();
            });
        }
        const auto started = std::chrono::steady_clock::now();
        auto captured = run(command, {}, limits, cancel);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        ASSERT_FALSE(captured.has_value());
        EXPECT_EQ(captured.error().kind,
                  by_cancel ? CaptureFailureKind::Cancelled : CaptureFailureKind::DeadlineExceeded);
        pid_t grandchild = 0;
        std::ifstream(pid_file) >> grandchild;
        ASSERT_GT(grandchild, 0);
        // A killed process may take a moment to disappear, so this polls for up to 100 times 10
        // ms, one second.
        for (int attempt = 0; attempt < 100 && process_runs(grandchild); ++attempt) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(process_runs(grandchild));
    }
}

TEST(ProcessJob, DestroyingTheJobEndsGrandchildrenLeftBehind) {
    auto command = shell("sleep 300 & echo $!");
    command.output = StandardStream::Pipe;
    pid_t grandchild = 0;
    {
        auto job = ProcessJob::start(command);
        ASSERT_TRUE(job.has_value());
        const auto output = job->take_output();
        // Stopping at the newline matters: the grandchild inherits the output pipe and holds it
        // open, so reading to the end would wait for its sleep of 300 seconds.
        grandchild = std::stoi(read_line(output));
        ASSERT_TRUE(job->wait_for_exit().has_value());  // the direct child is gone
        EXPECT_TRUE(process_runs(grandchild));
        // The group counts as running while any member is left, even after the process that led it
        // has exited.
        EXPECT_TRUE(job->group_has_running_members());
    }
    for (int attempt = 0; attempt < 100 && process_runs(grandchild); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(process_runs(grandchild));
}

// Polls for up to 200 times 10 ms, two seconds, and looks once more after the last sleep.
bool ends_soon(pid_t process_id) {
    for (int attempt = 0; attempt < 200 && process_runs(process_id); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    return !process_runs(process_id);
}

// A grandchild that starts a session of its own leaves the job's group and, once its parent
// has exited, has no parent in the job either.
constexpr const char* escaping_grandchild = "setsid sleep 300 & echo $!; exit 0";

TEST(ProcessJob, AGrandchildInASessionOfItsOwnIsKilledAndDestroyedWithTheJob) {
    Runtime runtime({.asynchronous = 1, .blocking = 1});
    SteadyClock clock;
    // One round kills explicitly, the other leaves all the work to the job's destructor.
    for (const bool by_kill : {true, false}) {
        auto command = shell(escaping_grandchild);
        pid_t grandchild = 0;
        {
            auto job = ProcessJob::start(command);
            ASSERT_TRUE(job.has_value());
            grandchild = std::stoi(read_line(job->take_output()));
            ASSERT_TRUE(job->wait_for_exit().has_value());
            EXPECT_TRUE(process_runs(grandchild));
            // The job still finds the grandchild, although it has left the process group and its
            // parent has exited.
            EXPECT_TRUE(job->group_has_running_members());
            if (by_kill) {
                runtime.run_to_completion(kill_group_and_drain(*job, clock, 3s));
                EXPECT_FALSE(job->group_has_running_members());
                // Checked without polling: when the drain returns, the grandchild must already
                // have ended.
                EXPECT_FALSE(process_runs(grandchild));
            }
        }
        EXPECT_TRUE(ends_soon(grandchild)) << (by_kill ? "killed" : "destroyed");
    }
}

TEST(ProcessJob, AGrandchildInASessionOfItsOwnDiesWithThisProgramKilled) {
    testing::TemporaryFolder folder;
    const auto pid_file = folder / "grandchild";
    // The forked process plays the whole program. SIGKILL gives it no chance to run destructors,
    // so the grandchild's end cannot depend on cleanup code in it.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        const auto file = pid_file.string();
        // The id is written under another name and then renamed, so the polling parent sees either
        // no file or the complete number. The job has to stay in a variable, because destroying it
        // would end the grandchild early.
        [[maybe_unused]] auto job = ProcessJob::start(shell(
            "setsid sleep 300 & echo $! > " + file + ".new; mv " + file + ".new " + file + "; sleep 300"));
        // The forked copy must not leave this block, or it would carry on with the test run beside
        // its parent.
        for (;;) {
            ::pause();
        }
    }
    pid_t grandchild = 0;
    for (int attempt = 0; attempt < 500 && grandchild == 0; ++attempt) {
        std::this_thread::sleep_for(10ms);
        // While the file is missing the extraction leaves the id at zero, which keeps the loop
        // going for up to five seconds.
        std::ifstream(pid_file) >> grandchild;
    }
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends_soon(grandchild));
}

// A long-running child talked to piece by piece, as host processes are.
TEST(ProcessJob, PipesStreamBothWaysUntilTheInputCloses) {
    Runtime runtime({.asynchronous = 1, .blocking = 1});
    auto command = shell("cat");
    command.input = StandardStream::Pipe;
    auto job = ProcessJob::start(command);
    ASSERT_TRUE(job.has_value());
    auto transcript = runtime.run_to_completion([](ProcessJob& job) -> Task<std::vector<std::string>> {
        const auto executor = co_await asio::this_coro::executor;
        AsyncPipe input(executor, job.take_input());
        AsyncPipe output(executor, job.take_output());
        std::vector<std::string> pieces;
        for (const std::string_view line : {"first\n", "second\n"}) {
            EXPECT_TRUE((co_await input.write_all(line)).has_value());
            std::string received;
            // A read may deliver only part of a line, so pieces are gathered until the length
            // matches. A failed read or an early end breaks out, and the comparison at the end
            // then fails.
            while (received.size() < line.size()) {
                auto chunk = co_await output.read_some(64);
                if (!chunk || chunk->empty()) {
                    break;
                }
                received += *chunk;
            }
            pieces.push_back(received);
        }
        // cat ends only when its input does. Closing this end makes it exit, which the next read
        // sees as an empty chunk.
        input.close();
        auto end = co_await output.read_some(64);
        pieces.push_back(end && end->empty() ? "end" : "no end");
        auto status = co_await wait_for_exit(job);
        pieces.push_back(status && status->succeeded() ? "exit 0" : "bad exit");
        co_return pieces;
    }(*job));
    EXPECT_EQ(transcript, (std::vector<std::string>{"first\n", "second\n", "end", "exit 0"}));
}

TEST(ProcessJob, DrainingReturnsOnceTheGroupIsGone) {
    Runtime runtime({.asynchronous = 1, .blocking = 1});
    SteadyClock clock;
    auto job = ProcessJob::start(shell("sleep 300 & sleep 300"));
    ASSERT_TRUE(job.has_value());
    // Gives the shell time to start its background sleep, so that the kill meets a group of more
    // than one.
    std::this_thread::sleep_for(50ms);
    const auto started = std::chrono::steady_clock::now();
    runtime.run_to_completion(kill_group_and_drain(*job, clock, 3s));
    // Well below the drain's limit of 3 seconds, so it returned because the group was empty and
    // not because time ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(job->group_has_running_members());
    // The drain does not use up the exit status: the direct child's end can still be asked for
    // afterwards.
    EXPECT_EQ(job->wait_for_exit()->signal, SIGKILL);
}

TEST(ProcessJob, DrainingAGroupThatEndedReturnsAtOnce) {
    Runtime runtime({.asynchronous = 1, .blocking = 1});
    SteadyClock clock;
    // The shell exits at once and leaves its sleep as the only member of the group.
    auto job = ProcessJob::start(shell("sleep 100 & exit 0"));
    ASSERT_TRUE(job.has_value());
    ASSERT_TRUE(job->wait_for_exit().has_value());
    job->kill_group();
    // Waits until the group is really empty, so that the drain below starts with nothing left to
    // kill.
    for (int attempt = 0; attempt < 100 && job->group_has_running_members(); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(job->group_has_running_members());
    const auto started = std::chrono::steady_clock::now();
    runtime.run_to_completion(kill_group_and_drain(*job, clock, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace zuvo::platform

namespace zuvo::platform {
namespace {

TEST(ProcessFiles, StreamsGoToGivenFilesAndTheExitCanBeAwaitedBriefly) {
    testing::TemporaryFolder folder;
    auto input = create_anonymous_file(folder.path()).value();
    auto output = create_anonymous_file(folder.path()).value();
    const std::string text = "from a file\n";
    ASSERT_TRUE(write_all(input, std::as_bytes(std::span(text))));
    // Writing left the file offset at the end, and the child shares that offset through its
    // descriptor. Without the seek it would read nothing.
    ASSERT_TRUE(seek_to_start(input));

    auto command = shell("read line; echo \"got $line\"; sleep 0.3");
    command.input = StandardStream::File;
    // Only the descriptor's number is passed on; the variable input keeps owning the file.
    command.input_file = input.get();
    command.output = StandardStream::File;
    command.output_file = output.get();
    auto job = ProcessJob::start(command).value();
    // After 20 ms the child is still in its sleep of 300 ms. That is a success holding an empty
    // optional, not an error.
    EXPECT_FALSE(job.wait_for_exit_within(20ms).value().has_value());
    const auto started = std::chrono::steady_clock::now();
    std::optional<ExitStatus> status;
    while (!status) {
        status = job.wait_for_exit_within(50ms).value();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(status->succeeded());
    // The child's writes moved the shared offset, so reading starts only after going back.
    ASSERT_TRUE(seek_to_start(output));
    EXPECT_EQ(read_to_end(output, 100).value(), "got from a file\n");

    command.output_file = -1;
    EXPECT_EQ(ProcessJob::start(command).error(), std::errc::bad_file_descriptor);
}

TEST(FolderListing, ReportsKindsFromTheListingAndStaysBeneathTheFolder) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "sub");
    std::ofstream(folder.path() / "sub" / "file") << "x";
    std::filesystem::create_symlink("sub", folder.path() / "link");
    const auto root = open_no_follow(folder.path(), OpenPurpose::ReadFolder).value();

    auto entries = list_open_folder(root).value();
    // A folder is listed in no fixed order, so the entries are sorted to make the index checks
    // below hold.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "link");
    EXPECT_EQ(entries[0].kind, PathKind::Link);
    EXPECT_EQ(entries[1].kind, PathKind::Folder);
    EXPECT_EQ(list_open_folder(root).value().size(), 2u);  // a second listing starts over
    for (int index = 0; index < 10; ++index) {
        std::ofstream(folder.path() / ("many" + std::to_string(index))) << "x";
    }
    // The extra entry lets a caller tell a folder that just fits from one that is too large: limit
    // 3 gives 4 of the 12 entries, while limit 12 gives exactly 12.
    EXPECT_EQ(list_open_folder(root, 3).value().size(), 4u) << "reading stops one past the limit";
    EXPECT_EQ(list_open_folder(root, 12).value().size(), 12u);

    EXPECT_EQ(path_kind_beneath(root, "sub/file").value(), PathKind::File);
    EXPECT_EQ(path_kind_beneath(root, "link").value(), PathKind::Link);
    // A missing folder on the way counts as a missing path, not as an error.
    EXPECT_EQ(path_kind_beneath(root, "missing/file").value(), PathKind::Missing);
    // A link is reported as such when it is the last part of the path, but one in the middle is
    // refused, even though this one points inside the root.
    EXPECT_EQ(path_kind_beneath(root, "link/file").error(), std::errc::too_many_symbolic_link_levels);

    const auto unique = create_unique_file(folder.path(), "token-").value();
    EXPECT_TRUE(unique.path.filename().string().starts_with("token-"));
    // The same prefix gives a different path while the first file exists.
    EXPECT_NE(create_unique_file(folder.path(), "token-").value().path, unique.path);
}

}  // namespace
}  // namespace zuvo::platform
