// A program in a pseudo-terminal of its own: what it writes is held back once the unread output
// reaches its bound, and input that the program does not read fills a bounded queue.
#include <gtest/gtest.h>

#include <thread>

#include "platform/terminal_session.hpp"

namespace zuvo::platform {
namespace {

using namespace std::chrono_literals;

// The environment lists PATH alone, so a test names nothing from its own surroundings in the
// command.
ProcessCommand program_of(std::filesystem::path program, std::vector<std::string> arguments = {}) {
    ProcessCommand command;
    command.program = std::move(program);
    command.arguments = std::move(arguments);
    command.environment = {{"PATH", "/usr/bin:/bin"}};
    return command;
}

// Blocks the test thread until one read of at most `most` bytes has finished, which lets the tests
// poll in plain loops.
TerminalOutput read_now(Runtime& runtime, TerminalSession& session, std::size_t most) {
    return runtime.run_to_completion(session.read(most, 250ms));
}

TEST(TerminalSession, OutputThatNobodyReadsStaysWithinItsBound) {
    Runtime runtime;
    // The output bound is 262144 bytes, so the half that the checks below wait for is 131072.
    const TerminalLimits limits{.unread_output_bytes = 256 * 1024, .pending_input_bytes = 1024};
    auto started = TerminalSession::start(runtime.executor(), program_of("/usr/bin/yes"), {}, limits);
    ASSERT_TRUE(started) << started.error().message();
    auto session = *started;
    // The unread output grows to its bound while nobody reads; a little longer shows that it stops.
    const auto given_up = std::chrono::steady_clock::now() + 10s;
    // Polls because the output arrives on its own. Running out of the 10 seconds only leaves the
    // loop; the lower-bound check below then reports it.
    while (session->unread_output_high_water_mark() < limits.unread_output_bytes / 2 &&
           std::chrono::steady_clock::now() < given_up) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(session->unread_output_high_water_mark(), limits.unread_output_bytes);
    EXPECT_GE(session->unread_output_high_water_mark(), limits.unread_output_bytes / 2);

    // Reading makes room, and the program goes on writing.
    std::size_t taken = 0;
    // Takes 524288 bytes in all, twice what may be held at once, so at least half of it must have
    // been written after reading began.
    while (taken < 2 * limits.unread_output_bytes) {
        const auto output = read_now(runtime, *session, 65536);
        ASSERT_FALSE(output.ended);
        // Without this stop, a program that fell silent would keep the loop going forever, since
        // `taken` would no longer grow.
        ASSERT_FALSE(output.bytes.empty());
        taken += output.bytes.size();
    }
    // The mark is checked again because refilling after reads could also overshoot the bound.
    EXPECT_LE(session->unread_output_high_water_mark(), limits.unread_output_bytes);
    session->hang_up(100ms);
}

TEST(TerminalSession, InputThatIsNotReadFillsItsQueueAndThenIsRefused) {
    Runtime runtime;
    const TerminalLimits limits{.unread_output_bytes = 1024, .pending_input_bytes = 64 * 1024};
    auto started = TerminalSession::start(runtime.executor(), program_of("/bin/sleep", {"30"}), {}, limits);
    ASSERT_TRUE(started) << started.error().message();
    auto session = *started;
    // The first input is exactly as large as the bound, 65536 bytes, and is accepted whole; one
    // byte more is then refused.
    EXPECT_EQ(session->queue_input(std::string(limits.pending_input_bytes, 'x')),
              TerminalSession::InputOutcome::Queued);
    EXPECT_EQ(session->queue_input("x"), TerminalSession::InputOutcome::QueueFull);
    session->hang_up(100ms);
    // The queue was full a moment ago, yet the answer is now Closed: once the session is hung up,
    // that outcome wins over QueueFull.
    EXPECT_EQ(session->queue_input("x"), TerminalSession::InputOutcome::Closed);
}

TEST(TerminalSession, AProgramThatEndsIsReadToTheEndWithItsStatus) {
    Runtime runtime;
    // The shell prints without a line break and then sends SIGTERM to itself (`$$` is its own
    // process id), so it ends by a signal and not with an exit code.
    auto started = TerminalSession::start(
        runtime.executor(), program_of("/bin/sh", {"-c", "printf done; kill -TERM $$"}), {}, {});
    ASSERT_TRUE(started) << started.error().message();
    std::string output;
    // Bounds the wait: 40 reads that each used up their 250ms would take 10 seconds.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const auto read = read_now(runtime, **started, 65536);
        // Appended before the end is looked at, so bytes that come together with the end are not
        // lost.
        output += read.bytes;
        if (read.ended) {
            ASSERT_TRUE(read.exit);
            EXPECT_EQ(read.exit->signal, 15);
            EXPECT_EQ(output, "done");
            return;
        }
    }
    ADD_FAILURE() << "never ended: " << output;
}

}  // namespace
}  // namespace zuvo::platform
