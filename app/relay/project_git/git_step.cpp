/*
 * Runs one git command as a job and reduces every way it can end to its output or a status.
 * `run_git_step` gives the job runner a callback in which `run_until` sets the deadline and the
 * cancel against `output_or_size`, which itself races the output reader against the folder watch.
 * The first to finish decides. The branches hold the `GitContext` by reference, so it must outlive
 * the step.
 */
#include "app/relay/project_git/git_step.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "app/plugin_host/host_job_run.hpp"
#include "app/relay/project_git/directory_size.hpp"
#include "platform/async_pipe.hpp"
#include "platform/process_capture.hpp"

namespace zuvo::app::relay::project_git {
namespace {

using namespace std::chrono_literals;

constexpr auto size_watch_interval = 100ms;
constexpr std::size_t read_chunk_bytes = 65'536;

bool folder_too_large(const GitContext& context) {
    // A folder of exactly the limit still passes.
    return directory_tree_size(context.directory) > context.size_limit;
}

// One byte past the limit is read so that an oversized output is known without the exit.
platform::Task<GitStepResult> read_output_then_exit(platform::FileDescriptor output,
                                                    platform::ProcessJob& child, const GitContext& context) {
    platform::AsyncPipe pipe(co_await platform::asio::this_coro::executor, std::move(output));
    std::string bytes;
    for (;;) {
        // With 4,194,300 bytes held, this asks for at most 5. The request never falls to 0,
        // because a buffer past the limit has already returned.
        auto chunk = co_await pipe.read_some(std::min(read_chunk_bytes, git_output_limit + 1 - bytes.size()));
        if (!chunk) {
            co_return std::unexpected(failed_status);
        }
        // An empty chunk marks the end of the output.
        if (chunk->empty()) {
            break;
        }
        bytes += *chunk;
        if (bytes.size() > git_output_limit) {
            co_return std::unexpected(failed_status);
        }
    }
    // Awaited only once the output has ended: a child blocked on a full pipe would never exit if
    // nobody read from it.
    auto status = co_await platform::wait_for_exit(child);
    if (!status || !status->succeeded()) {
        co_return std::unexpected(failed_status);
    }
    // Catches growth since the watch last looked; a command done within 100 ms is measured only
    // here.
    if (folder_too_large(context)) {
        co_return std::unexpected(failed_status);
    }
    co_return bytes;
}

// Has no successful end, so it can only finish the race with a failure.
platform::Task<GitStepResult> watch_folder_size(const GitContext& context) {
    for (;;) {
        co_await context.clock->wait_for(size_watch_interval);
        if (folder_too_large(context)) {
            co_return std::unexpected(failed_status);
        }
    }
}

platform::Task<GitStepResult> output_or_size(platform::FileDescriptor output, platform::ProcessJob& child,
                                             const GitContext& context) {
    using namespace platform::asio::experimental::awaitable_operators;
    // Failures are returned as values, not thrown, so they end the race just as a success does.
    // Both alternatives of the variant have the same type, and one visitor serves for either.
    auto outcome =
        co_await (read_output_then_exit(std::move(output), child, context) || watch_folder_size(context));
    co_return std::visit([](GitStepResult& result) { return std::move(result); }, outcome);
}

}  // namespace

platform::Task<GitStepResult> run_git_step(const GitContext& context, std::vector<std::string> arguments) {
    // Checked before the deadline, so a read that is both cancelled and late reports 499.
    if (context.cancelled.is_cancelled()) {
        co_return std::unexpected(cancelled_status);
    }
    if (context.clock->now() >= context.deadline) {
        co_return std::unexpected(deadline_status);
    }
    plugin_host::JobRunSettings settings{.program = context.program,
                                         .working_folder = context.directory,
                                         .environment = context.environment,
                                         .deadline = context.deadline,
                                         .cancel = context.cancelled};
    const plugin_host::JobOutputStep step =
        [&context](platform::FileDescriptor output, platform::ProcessJob& child,
                   platform::Clock::time_point deadline,
                   platform::CancelSignal cancel) -> platform::Task<plugin_host::JobRunOutput> {
        auto raced = co_await platform::run_until(output_or_size(std::move(output), child, context), cancel,
                                                  *context.clock, deadline);
        if (!raced) {
            co_return std::unexpected(raced.error() == platform::Interruption::Cancelled ? cancelled_status
                                                                                         : deadline_status);
        }
        // The race's value may itself hold a 502 from the output or the size check, which is
        // passed on unchanged.
        co_return std::move(*raced);
    };
    // The drain waits for real processes to go, so it keeps real time whatever the read's clock.
    platform::SteadyClock drain_clock;
    co_return co_await plugin_host::host_command_run_in_job(std::move(settings), std::move(arguments), step,
                                                            drain_clock);
}

}  // namespace zuvo::app::relay::project_git
