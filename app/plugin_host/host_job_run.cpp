/*
 * Runs one child process in its own job: it checks that a program is set, starts the child with a
 * pipe on its output, hands that pipe and the child to the caller's step, and turns a missing
 * program or failed start into a status.
 */
#include "app/plugin_host/host_job_run.hpp"

#include "platform/process_capture.hpp"

namespace zuvo::app::plugin_host {

platform::Task<JobRunOutput> host_command_run_in_job(JobRunSettings settings,
                                                     std::vector<std::string> arguments,
                                                     JobOutputStep output_step, platform::Clock& clock) {
    if (!settings.program) {
        co_return std::unexpected(job_run_no_program_status);
    }
    platform::ProcessCommand command;
    command.program = std::move(*settings.program);
    command.arguments = std::move(arguments);
    command.working_folder = std::move(settings.working_folder);
    command.environment = std::move(settings.environment);
    command.input = platform::StandardStream::NullDevice;
    command.output = platform::StandardStream::Pipe;
    command.error = platform::StandardStream::NullDevice;
    auto child = platform::ProcessJob::start(command);
    if (!child) {
        co_return std::unexpected(job_run_start_failed_status);
    }
    platform::FileDescriptor output = child->take_output();
    // Without an open pipe the step would have nothing to read, so this counts as a failed start.
    if (!output.is_open()) {
        co_return std::unexpected(job_run_start_failed_status);
    }
    // The step owns the pipe's end from here, while the child stays in this frame and is lent by
    // reference, so it can still be killed afterwards.
    auto outcome =
        co_await output_step(std::move(output), *child, settings.deadline, std::move(settings.cancel));
    if (!outcome) {
        co_await platform::kill_group_and_drain(*child, clock, job_run_drain_grace);
    }
    // Closing the job kills and reaps the child and anything left in its group.
    co_return outcome;
}

}  // namespace zuvo::app::plugin_host
