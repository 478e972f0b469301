/*
 * Runs a child to its end while feeding its input and collecting its two outputs, without blocking
 * a thread on the pipes. capture_process races exchange against the cancel signal and the
 * deadline; exchange runs one writing and two reading stages together and then waits for the exit.
 * Inside, failures travel as exceptions, because that is what makes the joined stages cancel each
 * other, and capture_process turns them into a CaptureFailure. After a failure it kills the group
 * and waits for the child before returning.
 */
#include "platform/process_capture.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <optional>
#include <tuple>

#include "platform/async_pipe.hpp"
#include "platform/os_error.hpp"

namespace zuvo::platform {

namespace {

using Stream = asio::posix::stream_descriptor;

// Carries a failure out of the stages as an exception; capture_process catches it and returns the
// failure inside as a value.
struct StageFailure {
    CaptureFailure failure;
};

// The stages run side by side; when one fails the others are cancelled and fail too, so the
// first failure is kept here (they share one strand) and reported instead of theirs.
using FirstFailure = std::optional<CaptureFailure>;

// A later failure is not recorded: the one already held is thrown again, so whichever stage fails
// last, the caller sees the original cause.
[[noreturn]] void fail(FirstFailure& first, CaptureFailureKind kind, std::error_code error) {
    if (!first) {
        first = CaptureFailure{kind, error};
    }
    throw StageFailure{*first};
}

// A cancelled stage unwinds without recording a failure of its own.
void rethrow_if_cancelled(std::error_code error) {
    // The code is turned into operation_aborted, which capture_process reports as Cancelled rather
    // than as a failed read or write.
    if (error.value() == ECANCELED) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
}

// The descriptor and the text are taken by value so that they live in the coroutine for as long as
// it runs; `first` belongs to exchange, which outlives its stages.
Task<void> write_input(FileDescriptor descriptor, std::string input, FirstFailure& first) {
    // A stream that is not a pipe has no descriptor on this side, so there is nothing to do.
    if (!descriptor.is_open()) {
        co_return;
    }
    AsyncPipe pipe(co_await asio::this_coro::executor, std::move(descriptor));
    // With no input the pipe is still opened and closed, so the child sees the end of its input at
    // once.
    if (!input.empty()) {
        auto written = co_await pipe.write_all(input);
        if (!written) {
            rethrow_if_cancelled(written.error());
            fail(first, CaptureFailureKind::WriteFailed, written.error());
        }
    }
    // Closing the pipe is the end of the child's input.
}

Task<std::string> read_to_end(FileDescriptor descriptor, std::size_t maximum_bytes, FirstFailure& first) {
    std::string content;
    if (!descriptor.is_open()) {
        co_return content;
    }
    AsyncPipe pipe(co_await asio::this_coro::executor, std::move(descriptor));
    constexpr std::size_t chunk_bytes = 16384;
    while (true) {
        auto chunk = co_await pipe.read_some(chunk_bytes);
        if (!chunk) {
            rethrow_if_cancelled(chunk.error());
            fail(first, CaptureFailureKind::ReadFailed, chunk.error());
        }
        // An empty chunk is the end of the stream, reached once every process holding the writing
        // end has closed it.
        if (chunk->empty()) {
            co_return content;
        }
        content += *chunk;
        // Checked after each chunk is added: with a limit of 4096, exactly 4096 bytes pass and
        // 4097 fail.
        if (content.size() > maximum_bytes) {
            fail(first, CaptureFailureKind::OutputTooLarge, std::make_error_code(std::errc::file_too_large));
        }
    }
}

Task<CapturedOutput> exchange(ProcessJob& job, std::string input, std::size_t maximum_bytes) {
    using namespace asio::experimental::awaitable_operators;
    FirstFailure first;
    std::tuple<std::string, std::string> outputs;
    try {
        // All three must finish; an exception in one cancels the other two. The writing stage
        // yields no value, so the tuple holds just standard output and then standard error.
        outputs = co_await (write_input(job.take_input(), std::move(input), first) &&
                            read_to_end(job.take_output(), maximum_bytes, first) &&
                            read_to_end(job.take_error(), maximum_bytes, first));
    } catch (...) {
        // When several stages throw, the operators may join their exceptions into one of another
        // type, so the recorded failure is thrown afresh. With nothing recorded, a plain
        // cancellation passes through.
        if (first) {
            throw StageFailure{*first};
        }
        throw;
    }
    // Reached only after both outputs have ended. A grandchild that keeps a pipe open holds this
    // up even when the child itself has exited, until the deadline or a cancellation steps in.
    auto status = co_await wait_for_exit(job);
    if (!status) {
        fail(first, CaptureFailureKind::WaitFailed, status.error());
    }
    co_return CapturedOutput{std::move(std::get<0>(outputs)), std::move(std::get<1>(outputs)), *status};
}

}  // namespace

Task<std::expected<ExitStatus, std::error_code>> wait_for_exit(const ProcessJob& job) {
    if (auto status = job.exit_status()) {
        co_return *status;
    }
    // The stream below closes the descriptor it is given, so it gets a duplicate and the job's own
    // stays open.
    const int duplicate = ::fcntl(job.exit_descriptor(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        co_return std::unexpected(std::error_code(errno, std::system_category()));
    }
    Stream exit_stream(co_await asio::this_coro::executor, duplicate);
    // This waits for readiness without reading, so the exit report is still there for
    // job.exit_status().
    auto [error] = co_await exit_stream.async_wait(Stream::wait_read, asio::as_tuple(asio::use_awaitable));
    if (error) {
        // Cancellation is thrown and not returned, so callers can tell it from a wait that failed.
        if (error == asio::error::operation_aborted) {
            throw boost::system::system_error(error);
        }
        co_return std::unexpected(os_error_code(error.value()));
    }
    if (auto status = job.exit_status()) {
        co_return *status;
    }
    // The exit descriptor can turn readable an instant before the kernel lets the child be waited
    // for; the child has ended by then, so this wait is over at once.
    co_return job.wait_for_exit();
}

// The kill is sent even with a grace of zero; then the loop ends at once and members may still be
// running on return.
Task<void> kill_group_and_drain(const ProcessJob& job, Clock& clock, Clock::duration grace) {
    job.kill_group();
    const auto deadline = clock.now() + grace;
    while (job.group_has_running_members() && clock.now() < deadline) {
        co_await clock.wait_for(std::chrono::milliseconds(10));
    }
}

Task<std::expected<CapturedOutput, CaptureFailure>> capture_process(ProcessJob& job, std::string input,
                                                                    CaptureLimits limits, CancelSignal cancel,
                                                                    Clock& clock) {
    std::optional<CaptureFailure> failure;
    std::optional<CapturedOutput> captured;
    try {
        // An interruption comes back as a value, while a failed stage arrives as an exception;
        // both end up in `failure` below.
        auto outcome = co_await run_until(exchange(job, std::move(input), limits.maximum_output_bytes),
                                          cancel, clock, limits.deadline);
        if (outcome) {
            captured = std::move(*outcome);
        } else {
            failure = CaptureFailure{outcome.error() == Interruption::Cancelled
                                         ? CaptureFailureKind::Cancelled
                                         : CaptureFailureKind::DeadlineExceeded,
                                     {}};
        }
    } catch (const StageFailure& stage) {
        failure = stage.failure;
    } catch (const boost::system::system_error& error) {
        // The caller's own operation was cancelled.
        const auto kind = error.code() == asio::error::operation_aborted ? CaptureFailureKind::Cancelled
                                                                         : CaptureFailureKind::ReadFailed;
        failure = CaptureFailure{kind, os_error_code(error.code().value())};
    }
    // The handlers above only note what happened, since co_await is not allowed inside a catch
    // block; killing and waiting are done here for all of them.
    if (failure) {
        job.kill_group();
        try {
            // The status is dropped: the caller gets the failure that came first. This waits for
            // the child, not for the rest of its group.
            co_await wait_for_exit(job);
        } catch (const boost::system::system_error&) {
            // Cancelled while waiting: the job reaps the killed child when it is destroyed.
        }
        co_return std::unexpected(*failure);
    }
    co_return std::move(*captured);
}

Task<std::expected<CapturedOutput, CaptureFailure>> run_and_capture(ProcessCommand command, std::string input,
                                                                    CaptureLimits limits, CancelSignal cancel,
                                                                    Clock& clock) {
    auto job = ProcessJob::start(command);
    if (!job) {
        co_return std::unexpected(CaptureFailure{CaptureFailureKind::StartFailed, job.error()});
    }
    // The job lives in this coroutine and is lent to capture_process; its destructor ends what is
    // left of the group when the call finishes.
    auto captured = co_await capture_process(*job, std::move(input), limits, std::move(cancel), clock);
    co_return captured;
}

}  // namespace zuvo::platform
