// 64 MiB of `cat` output through `terminal_read` (the command, its base64 and its answer through
// the dispatcher), against a bare read(2) loop on the controlling side of a pseudo-terminal
// running the same command, taken in turns.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/terminal/live_terminal.hpp"
#include "app/terminal/terminal_commands.hpp"
#include "app/terminal/terminals.hpp"
#include "bench/paired_timing.hpp"
#include "core/text/base64.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/terminal_session.hpp"
#include "testing/bare_terminal_reader.hpp"
#include "testing/recording_shell.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::terminal_read_bench {

using Json = nlohmann::json;

constexpr std::size_t output_bytes = 64u << 20;

constexpr auto read_table = std::to_array<app::dispatch::DispatcherCommand>({
    {"terminal_read", app::dispatch::Execution::Asynchronous, nullptr, &app::terminal::terminal_read},
});

// The file that `cat` writes, made once; the terminal is put in raw mode so that it passes the
// bytes as they are.
const std::filesystem::path& output_file() {
    // Declared before `path`, whose initializer writes into it. Being static, it keeps the file in
    // place for every round until the process exits.
    static zuvo::testing::TemporaryFolder folder;
    static const std::filesystem::path path = [] {
        const auto file = folder / "output";
        std::ofstream out(file, std::ios::binary);
        const std::string block(1 << 20, 'z');
        // 64 blocks of 1 MiB: output_bytes is a whole multiple of the block, so the file ends at
        // exactly 67,108,864 bytes.
        for (std::size_t written = 0; written < output_bytes; written += block.size()) {
            out << block;
        }
        // Returning destroys `out`, which flushes and closes the file before any `cat` can open
        // it.
        return file;
    }();
    return path;
}

platform::ProcessCommand cat_command() {
    platform::ProcessCommand command;
    command.program = "/bin/sh";
    // `sh -c` takes the argument after the script as $0, so the path is not parsed as shell text.
    // `exec` puts cat in the shell's place, so no shell outlives it on the terminal.
    command.arguments = {"-c", "stty raw -echo; exec cat \"$0\"", output_file().string()};
    command.environment = {{"PATH", "/usr/bin:/bin"}};
    return command;
}

// The whole output through the command, one answer after another, until the read says it ended.
bool read_through_command(platform::Runtime& runtime,
                          const std::shared_ptr<app::dispatch::ManagedStates>& states,
                          zuvo::testing::RecordingShell& shell) {
    auto session = platform::TerminalSession::start(runtime.executor(), cat_command(), {}, {});
    if (!session) {
        return false;
    }
    auto terminals = states->find<app::terminal::Terminals>();
    // Relies on the owner that the benchmark adds beforehand. Each round uses the same id, so the
    // close after the loop has to free it for the next round.
    if (!terminals->registry().add_terminal("owner", "terminal",
                                            std::make_shared<app::terminal::LiveTerminal>(*session))) {
        return false;
    }
    app::dispatch::CommandDispatcher dispatcher(
        read_table, states, shell, {runtime.executor(), runtime.blocking_pool().get_executor()}, {});
    std::size_t received = 0;
    for (;;) {
        // A new page for each call, so that a non-empty answer list can only mean that this call
        // was answered.
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto call = zuvo::testing::make_call("terminal_read", {{"owner", "owner"}, {"id", "terminal"}}, page);
        dispatcher.route_invoke(call);
        while (page->answers().empty()) {
            std::this_thread::yield();
        }
        // This local must outlive `answer`, which refers into it.
        const auto answers = page->answers();
        const Json& answer = answers.front().value;
        if (!answer.is_object() || !answer.contains("output")) {
            return false;
        }
        // Four base64 characters stand for three bytes, and padding is counted as data: 65,536
        // bytes encode to 87,384 characters and count as 65,538. The total can thus exceed
        // output_bytes, which the final `>=` accepts.
        received += answer["output"].get_ref<const std::string&>().size() / 4 * 3;
        // Looked at after counting, so output carried by the last answer is included.
        if (answer["ended"].get<bool>()) {
            break;
        }
    }
    (void)terminals->registry().close("owner", "terminal");
    return received >= output_bytes;
}

bool read_bare() {
    auto terminal = platform::open_pseudo_terminal({});
    if (!terminal) {
        return false;
    }
    auto command = cat_command();
    // The command writes to the device side while this thread counts what arrives at the
    // controller.
    command.controlling_terminal = terminal->device;
    auto job = platform::ProcessJob::start(command);
    if (!job) {
        return false;
    }
    return zuvo::testing::read_until_closed(terminal->controller.get()) >= output_bytes;
}

void BM_TerminalReadOfCatOutputAgainstBareRead(benchmark::State& state) {
    platform::Runtime runtime;
    auto states = std::make_shared<app::dispatch::ManagedStates>();
    states->manage(std::make_shared<app::terminal::Terminals>(app::terminal::live_terminal_backend()));
    states->find<app::terminal::Terminals>()->registry().add_owner("owner");
    zuvo::testing::RecordingShell shell;
    // Makes the file before the pair starts, so that neither side's time includes writing it.
    output_file();
    // Wall time, because the work is spread over the runtime's threads and the `cat` process,
    // which this thread's CPU time would miss.
    run_paired(
        state, PairedClock::Wall, [&] { return read_through_command(runtime, states, shell); },
        [] { return read_bare(); });
    // Counts one output per iteration, so five iterations report 320 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output_bytes));
}
BENCHMARK(BM_TerminalReadOfCatOutputAgainstBareRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace zuvo::bench::terminal_read_bench
