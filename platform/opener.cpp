/*
 * Opens a target with the first desktop opener program that is installed, trying them in order.
 * Only a missing program leads to the next one; another start error, a failed exit or a success
 * ends the search.
 */
#include "platform/opener.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include "platform/cancellation.hpp"
#include "platform/process_capture.hpp"
#include "platform/process_job.hpp"

namespace zuvo::platform {

namespace {

constexpr auto opener_patience = std::chrono::seconds(10);

struct OpenerProgram {
    const char* program;
    std::vector<std::string> leading_arguments;
};

// Waits for the opener to end on its own, then lets go of it without touching what it started.
Task<void> release_when_finished(std::shared_ptr<ProcessJob> job) {
    co_await wait_for_exit(*job);
    (void)job->release_after_exit();
}

}  // namespace

Task<std::expected<void, OpenFailure>> open_externally(std::string target, Environment environment,
                                                       Clock& clock) {
    // A target such as "--help" would be read by the opener as an option.
    if (target.empty() || target.front() == '-') {
        co_return std::unexpected(OpenFailure{OpenFailureKind::TargetRefused, {}, std::nullopt});
    }
    const OpenerProgram openers[] = {{"xdg-open", {}}, {"gio", {"open"}}};
    for (const auto& opener : openers) {
        ProcessCommand command;
        command.program = opener.program;
        command.arguments = opener.leading_arguments;
        command.arguments.push_back(target);
        // Copied, not moved, because the next opener may need it too.
        command.environment = environment;
        command.output = StandardStream::NullDevice;
        auto started = ProcessJob::start(command);
        if (!started) {
            if (started.error() == std::errc::no_such_file_or_directory) {
                continue;
            }
            co_return std::unexpected(
                OpenFailure{OpenFailureKind::StartFailed, started.error(), std::nullopt});
        }
        auto job = std::make_shared<ProcessJob>(std::move(*started));
        // The fresh signal is never cancelled, so an empty result means the patience ran out.
        auto finished =
            co_await run_until(wait_for_exit(*job), CancelSignal{}, clock, clock.now() + opener_patience);
        if (!finished) {
            asio::co_spawn(co_await asio::this_coro::executor, release_when_finished(job), asio::detached);
            co_return std::expected<void, OpenFailure>{};
        }
        (void)job->release_after_exit();
        // The outer optional tells whether the wait ended in time, the inner expected whether
        // waiting itself worked.
        if (!*finished) {
            co_return std::unexpected(
                OpenFailure{OpenFailureKind::StartFailed, finished->error(), std::nullopt});
        }
        if (!(*finished)->succeeded()) {
            co_return std::unexpected(OpenFailure{OpenFailureKind::OpenerFailed, {}, (*finished)->exit_code});
        }
        co_return std::expected<void, OpenFailure>{};
    }
    co_return std::unexpected(OpenFailure{OpenFailureKind::NoOpenerProgram,
                                          std::make_error_code(std::errc::no_such_file_or_directory),
                                          std::nullopt});
}

}  // namespace zuvo::platform
