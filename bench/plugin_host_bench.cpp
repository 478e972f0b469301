// A plugin's host command and file read against the bare work they stand on. The command: `true`
// declared and run once its lookup is done (limits, the job, the capture of its output, the
// UTF-8 check), against a bare ProcessJob start and wait. The read: 50 MiB through
// host_read_file (path resolution, the non-blocking open and its checks, the bounded read),
// against a bare read(2) loop over the same file into fresh memory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/plugin_host/host_command.hpp"
#include "app/plugin_host/host_files.hpp"
#include "bench/paired_timing.hpp"
#include "platform/environment.hpp"
#include "platform/process_job.hpp"
#include "platform/runtime.hpp"
#include "testing/bare_file_read.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::bench::plugin_host_bench {

namespace plugin_host = zuvo::app::plugin_host;

void BM_HostCommandRunVersusBareJob(benchmark::State& state) {
    platform::Runtime runtime({.asynchronous = 1, .blocking = 1});
    platform::SteadyClock clock;
    plugin_manager::records::HostCommand command;
    command.id = "true";
    command.program = "true";
    const platform::Environment inherited = platform::current_environment();
    platform::ProcessCommand bare;
    bare.program = "true";
    bare.environment = inherited;
    bare.output = platform::StandardStream::NullDevice;
    run_paired(
        state, PairedClock::Wall,
        [&] {
            const auto output = runtime.run_to_completion(
                plugin_host::run_declared_host_command(command, std::nullopt, inherited, clock));
            return output == std::string();
        },
        [&] {
            auto job = platform::ProcessJob::start(bare);
            return job && job->wait_for_exit().has_value();
        });
}

void BM_HostFileReadVersusBareRead(benchmark::State& state) {
    testing::TemporaryFolder folder;
    const auto file = folder / "fifty-mebibytes";
    testing::write_file(file, "");
    std::filesystem::resize_file(file, plugin_host::host_file_size_limit);
    const auto no_environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    run_paired(
        state, PairedClock::Wall,
        [&] {
            const auto bytes = plugin_host::host_read_file(file.string(), std::nullopt, no_environment);
            return bytes && bytes->size() == plugin_host::host_file_size_limit;
        },
        [&] {
            // Fresh memory for the bytes each time, as any read that hands them on needs.
            const std::size_t capacity = plugin_host::host_file_size_limit + 1;
            const std::unique_ptr<char[]> buffer(new char[capacity]);
            const std::size_t total = testing::read_with_read_loop(file, buffer.get(), capacity);
            return total == plugin_host::host_file_size_limit;
        });
}

BENCHMARK(BM_HostCommandRunVersusBareJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostFileReadVersusBareRead)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::plugin_host_bench
