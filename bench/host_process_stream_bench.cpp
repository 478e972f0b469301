// A plugin's long-running process streaming 1 GiB of `yes` output to a page that discards it:
// the host's pumps (async pipe reads, UTF-8 carry-over, the back-pressure check, the event
// writer) and its waiter, against a bare blocking read of the same pipe that dumps the same events
// with nlohmann::json.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/plugin_host/host_process_run.hpp"
#include "app/plugin_host/host_processes.hpp"
#include "bench/paired_timing.hpp"
#include "platform/process_job.hpp"
#include "platform/runtime.hpp"
#include "testing/bare_pipe_events.hpp"

namespace zuvo::bench::host_process_stream_bench {

namespace plugin_host = zuvo::app::plugin_host;
namespace shell = zuvo::platform::shell;

constexpr std::size_t streamed_bytes = std::size_t{1} << 30;

platform::ProcessCommand yes_command() {
    platform::ProcessCommand command;
    command.program = "sh";
    command.arguments = {"-c", "yes | head -c " + std::to_string(streamed_bytes)};
    command.environment = platform::current_environment();
    command.input = platform::StandardStream::Pipe;
    command.output = platform::StandardStream::Pipe;
    command.error = platform::StandardStream::Pipe;
    return command;
}

// Takes every event at once and keeps only how many bytes came and whether the exit did.
class DiscardingPage final : public shell::PageConnection {
public:
    void answer(shell::CallbackId, std::optional<shell::CallbackId>, shell::AnswerKind,
                json::WrittenJson) override {}

    void send_channel_event(shell::ChannelId, json::WrittenJson event) override {
        m_bytes += event.text.size();
        if (event.text.starts_with(R"({"type":"exit")")) {
            std::lock_guard lock(m_mutex);
            m_exited = true;
            m_exit_seen.notify_all();
        }
    }

    // Waits for the exit event; the bytes of events seen.
    std::size_t wait_for_exit() {
        std::unique_lock lock(m_mutex);
        m_exit_seen.wait(lock, [this] { return m_exited; });
        m_exited = false;
        return std::exchange(m_bytes, 0);
    }

private:
    std::size_t m_bytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_exit_seen;
    bool m_exited = false;
};

void BM_HostProcessOutputVersusBarePipeAndDump(benchmark::State& state) {
    platform::Runtime runtime({.asynchronous = 2, .blocking = 1});
    platform::SteadyClock clock;
    auto processes = std::make_shared<plugin_host::HostProcesses>();
    auto page = std::make_shared<DiscardingPage>();
    const platform::ProcessCommand command = yes_command();
    run_paired(
        state, PairedClock::Wall,
        [&] {
            auto started = processes->start(plugin_host::HostOwner{"bench", true}, "yes", command,
                                            processes->page_generation(), runtime.executor());
            if (!started) {
                return false;
            }
            plugin_host::host_process_watch(
                runtime.executor(), processes,
                plugin_host::WatchedHostProcess{std::move(*started), processes->page_generation(),
                                                shell::EventChannel(page, 1)},
                clock);
            return page->wait_for_exit() > streamed_bytes;
        },
        [&] {
            auto job = platform::ProcessJob::start(command);
            if (!job) {
                return false;
            }
            const platform::FileDescriptor output = job->take_output();
            const std::size_t events = testing::dump_pipe_as_events(output.get());
            return job->wait_for_exit().has_value() && events > streamed_bytes;
        });
}

BENCHMARK(BM_HostProcessOutputVersusBarePipeAndDump)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace zuvo::bench::host_process_stream_bench
