#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/process_job.hpp"
#include "platform/runtime.hpp"

// One git child of a project read, in a job of its own: its standard output, or an HTTP-like
// status that the read turns into its answer.
namespace zuvo::app::plugin_host {

inline constexpr int job_run_no_program_status = 503;
inline constexpr int job_run_start_failed_status = 502;
inline constexpr std::chrono::seconds job_run_drain_grace{2};

struct JobRunSettings {
    // None when no program was found.
    std::optional<std::filesystem::path> program;
    std::filesystem::path working_folder;
    // Exactly what the child sees; nothing is inherited.
    platform::Environment environment;
    platform::Clock::time_point deadline;
    platform::CancelSignal cancel;
};

// The read's own wait on the started child: it reads the output pipe and the child's exit under
// the read's limits, and ends with the bytes or a status (among them those it gives the deadline
// and the cancellation, which it is handed).
using JobRunOutput = std::expected<std::string, int>;
using JobOutputStep = std::function<platform::Task<JobRunOutput>(
    platform::FileDescriptor output, platform::ProcessJob& child, platform::Clock::time_point deadline,
    platform::CancelSignal cancel)>;

// Without a program 503, nothing started; a start that fails 502. The child's standard input and
// error are the null device. Once the step answers bytes the job is closed, ending whatever it
// left; a status first kills the group and waits up to 2 seconds for it to empty, then kills and
// reaps the child.
platform::Task<JobRunOutput> host_command_run_in_job(JobRunSettings settings,
                                                     std::vector<std::string> arguments,
                                                     JobOutputStep output_step, platform::Clock& clock);

}  // namespace zuvo::app::plugin_host
