/*
 * Turns a started child's output into page events and sees the child to its end.
 * host_process_watch() starts one pump for each output stream and one waiter, which run detached
 * and share an OutputsRunning and the kill signal. A pump whose page has gone cancels that signal;
 * the waiter then ends the child, or else sees it exit by itself. It clears the process group,
 * waits until both pumps have finished, and only then removes the entry and sends the exit event,
 * so that no output follows it.
 */
#include "app/plugin_host/host_process_run.hpp"

#include <atomic>

#include "app/plugin_host/host_process_text.hpp"
#include "app/records/plugin_host_results.hpp"
#include "platform/launch/launch_folder.hpp"
#include "platform/process_capture.hpp"

namespace zuvo::app::plugin_host {
namespace {

using records::ProcessEvent;

// Fires `ended` once both output tasks are done; `cut` stops them where they are, for output
// still held open by something outside the job once the drain's time has passed.
struct OutputsRunning {
    std::atomic<int> count{2};
    platform::CancelSignal ended;
    platform::CancelSignal cut;

    void one_ended() {
        // fetch_sub returns the count before the subtraction: the first pump to end sees 2, the
        // second sees 1 and fires.
        if (count.fetch_sub(1) == 1) {
            ended.cancel();
        }
    }
};

ProcessEvent output_event(bool error_stream, std::string text) {
    if (error_stream) {
        return records::ProcessErrorOutput{std::move(text)};
    }
    return records::ProcessOutput{std::move(text)};
}

// Waits while the page has more than the limit untaken; false once it no longer takes events.
platform::Task<bool> page_takes_more(const platform::shell::EventChannel& channel, platform::Clock& clock) {
    auto backlog = channel.backlog();
    // Polled about once a millisecond; exactly 1048576 untaken bytes still let the next event
    // through.
    while (backlog.open && backlog.untaken_bytes > host_process_untaken_limit) {
        co_await clock.wait_for(std::chrono::milliseconds(1));
        backlog = channel.backlog();
    }
    co_return backlog.open;
}

platform::Task<void> host_process_pump_output(platform::FileDescriptor descriptor, bool error_stream,
                                              platform::shell::EventChannel channel,
                                              platform::CancelSignal stop,
                                              std::shared_ptr<OutputsRunning> outputs,
                                              platform::Clock& clock) {
    if (descriptor.is_open()) {
        platform::AsyncPipe pipe(co_await boost::asio::this_coro::executor, std::move(descriptor));
        std::string pending;
        while (true) {
            auto read = co_await platform::run_until(pipe.read_some(host_process_read_size), outputs->cut,
                                                     clock, platform::Clock::time_point::max());
            // Ends on a cut, on a read error, or on an empty read, which is the end of the output.
            if (!read || !*read || (*read)->empty()) {
                break;
            }
            std::string text = host_process_take_text(pending, **read);
            if (text.empty()) {
                // Only the start of a character has come; it stays in pending for the next read.
                continue;
            }
            const bool delivered = co_await page_takes_more(channel, clock);
            if (outputs->cut.is_cancelled()) {
                break;
            }
            if (delivered) {
                channel.send(json::WrittenJson(
                    records::encode_process_event(output_event(error_stream, std::move(text)))));
            }
            // The backlog is asked again because the page may have gone by the time of the send;
            // with nobody left to take the output, the child is to be killed.
            if (!delivered || !channel.backlog().open) {
                stop.cancel();
                break;
            }
        }
    }
    // Also counted when the descriptor was not open; otherwise ended would not fire and the waiter
    // would not finish.
    outputs->one_ended();
}

// Ends the child: its group first, then the child itself if it is still there.
platform::Task<int> host_process_end_on_request(const platform::ProcessJob& job, platform::Clock& clock) {
    co_await platform::kill_group_and_drain(job, clock, host_process_drain_limit);
    auto waited = co_await platform::run_until(platform::wait_for_exit(job), platform::CancelSignal(), clock,
                                               clock.now() + host_process_drain_limit);
    std::expected<platform::ExitStatus, std::error_code> status;
    if (waited) {
        status = std::move(*waited);
    } else {
        // The child outlived the three seconds; after this second kill the wait has no limit.
        job.kill_group();
        status = co_await platform::wait_for_exit(job);
    }
    // A child that still exits by itself keeps its code; one ended by a signal reports 1 here, not
    // the 137 that SIGKILL gives elsewhere.
    if (status && status->exit_code) {
        co_return *status->exit_code;
    }
    co_return host_process_killed_code;
}

platform::Task<void> host_process_wait_child(std::shared_ptr<HostProcesses> processes,
                                             WatchedHostProcess process,
                                             std::shared_ptr<OutputsRunning> outputs,
                                             platform::Clock& clock) {
    const platform::ProcessJob& job = process.started.job;
    auto exited = co_await platform::run_until(platform::wait_for_exit(job), process.started.kill, clock,
                                               platform::Clock::time_point::max());
    // Stays empty when waiting for the exit fails, and the event then carries no code.
    std::optional<std::int32_t> code;
    if (!exited) {
        code = co_await host_process_end_on_request(job, clock);
        // A launch through the agent command killed with its command cannot remove its folder.
        platform::launch::remove_abandoned_launch_folders();
    } else if (*exited) {
        code = host_process_exit_code(**exited);
    }
    // Whatever the child left in its group goes too, so that both outputs end.
    co_await platform::kill_group_and_drain(job, clock, host_process_drain_limit);
    auto drained = co_await platform::run_until(outputs->ended.wait(), platform::CancelSignal(), clock,
                                                clock.now() + host_process_drain_limit);
    if (!drained) {
        outputs->cut.cancel();
        // Waited for again, since cut only asks the pumps to stop and an output event could still
        // be on its way.
        co_await outputs->ended.wait();
    }
    // remove() returns the current generation: a child started at 4 and removed at 5 belongs to a
    // page since reloaded, and no exit event is sent.
    if (processes->remove(process.started.handle) == process.generation) {
        process.channel.send(json::WrittenJson(records::encode_process_event(records::ProcessExit{code})));
    }
}

}  // namespace

int host_process_exit_code(const platform::ExitStatus& status) {
    if (status.exit_code) {
        return *status.exit_code;
    }
    constexpr int signal_base = 128;
    // Signal 9 gives 137; with neither code nor signal the result is 128.
    return signal_base + status.signal.value_or(0);
}

void host_process_watch(const boost::asio::any_io_executor& executor,
                        std::shared_ptr<HostProcesses> processes, WatchedHostProcess process,
                        platform::Clock& clock) {
    auto outputs = std::make_shared<OutputsRunning>();
    for (const bool error_stream : {false, true}) {
        // Taken out here, before process is moved into the waiter below.
        auto descriptor = error_stream ? process.started.job.take_error() : process.started.job.take_output();
        boost::asio::co_spawn(executor,
                              host_process_pump_output(std::move(descriptor), error_stream, process.channel,
                                                       process.started.kill, outputs, clock),
                              boost::asio::detached);
    }
    boost::asio::co_spawn(executor,
                          host_process_wait_child(std::move(processes), std::move(process), outputs, clock),
                          boost::asio::detached);
}

}  // namespace zuvo::app::plugin_host
