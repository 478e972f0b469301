#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>

#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "platform/process_job.hpp"
#include "platform/runtime.hpp"

namespace zuvo::platform {

struct CapturedOutput {
    std::string output;
    std::string error_output;
    ExitStatus status;
};

enum class CaptureFailureKind {
    StartFailed,
    // More than the byte cap arrived on standard output or standard error.
    OutputTooLarge,
    WriteFailed,
    ReadFailed,
    WaitFailed,
    Cancelled,
    DeadlineExceeded,
};

struct CaptureFailure {
    CaptureFailureKind kind;
    std::error_code error;
};

struct CaptureLimits {
    // Per stream; reading stops at one byte more.
    std::size_t maximum_output_bytes = 4096;
    Clock::time_point deadline = Clock::time_point::max();
};

// Writes `input` to the child's standard input (when it is a pipe) and closes it, reads its
// standard output and error (where they are pipes) to their ends, all at once so a child that
// writes before it has read everything cannot stall, and then waits for the child to exit.
// On any failure, cancellation or the deadline, the whole group is killed before this returns.
// The group is left to the job, which kills what is left of it when destroyed.
Task<std::expected<CapturedOutput, CaptureFailure>> capture_process(ProcessJob& job, std::string input,
                                                                    CaptureLimits limits, CancelSignal cancel,
                                                                    Clock& clock);

// Starts the command and captures it as above; the job ends with the call.
Task<std::expected<CapturedOutput, CaptureFailure>> run_and_capture(ProcessCommand command, std::string input,
                                                                    CaptureLimits limits, CancelSignal cancel,
                                                                    Clock& clock);

// Waits until the child has exited, without blocking a thread.
Task<std::expected<ExitStatus, std::error_code>> wait_for_exit(const ProcessJob& job);

// Kills the whole group and waits until none of it runs any more or the grace period has
// passed, whichever comes first, looking every 10 ms.
Task<void> kill_group_and_drain(const ProcessJob& job, Clock& clock, Clock::duration grace);

}  // namespace zuvo::platform
