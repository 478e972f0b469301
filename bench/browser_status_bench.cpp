// A `browser_status` call from the page to its answer (the dispatcher, a command task on the
// runtime, one work item on the main thread and its one reply) beside a bare
// g_main_context_invoke round trip with a promise. A GLib loop on a thread of its own stands for
// the window shell's main thread, and the work waits in the shell's own queue, as in the window.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>

#include "app/assembly/application_runtime.hpp"
#include "app/browser/browser_commands.hpp"
#include "app/browser/browser_sessions.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "bench/paired_timing.hpp"
#include "core/json/parse.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/main_thread_queue.hpp"
#include "testing/bare_main_context_invoke.hpp"
#include "testing/child_view_stand_in.hpp"

namespace zuvo::bench::browser_status_bench {
namespace {

namespace shell = platform::shell;
namespace dispatch = app::dispatch;

class LoopShell final : public shell::WindowShell {
public:
    explicit LoopShell(testing::MainContextThread& loop)
        : m_queue([this, &loop] { loop.invoke([this] { m_queue.drain(); }); }) {
        m_queue.open();
    }
    ~LoopShell() override { m_queue.close(); }
    LoopShell(const LoopShell&) = delete;
    LoopShell& operator=(const LoopShell&) = delete;

    int run(shell::IpcHandler) override { return 0; }
    void post_to_main_thread(std::function<void()> work) override { m_queue.post(std::move(work)); }
    std::optional<shell::WindowDescription> find_window(std::string_view label) const override {
        return shell::WindowDescription{std::string(label), {std::string(label)}};
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(shell::IpcCall, std::vector<nlohmann::json>) override {}
    void request_exit(shell::LoopEnd, int) override {}
    shell::ChildWebViewHost* main_web_view_host() override { return &m_host; }

private:
    testing::StandInChildViewHost m_host;
    shell::MainThreadQueue m_queue;
};

// The page's side of one call at a time: its answer, waited for.
class WaitingPage final : public shell::PageConnection {
public:
    void answer(shell::CallbackId, std::optional<shell::CallbackId>, shell::AnswerKind kind,
                json::WrittenJson value) override {
        m_succeeded = kind == shell::AnswerKind::Success;
        m_text = std::move(value.text);
        m_answered.set_value();
    }
    void send_channel_event(shell::ChannelId, json::WrittenJson) override {}

    // Calls `command` and waits for its answer; its text when it succeeded.
    std::optional<std::string> call(dispatch::CommandDispatcher& dispatcher, std::string command,
                                    nlohmann::json payload, const std::shared_ptr<WaitingPage>& self) {
        m_answered = std::promise<void>();
        auto answered = m_answered.get_future();
        shell::IpcCall call;
        call.message.command = std::move(command);
        call.message.callback = 1;
        call.message.payload = std::move(payload);
        call.page = self;
        if (!dispatcher.route_invoke(call)) {
            return std::nullopt;
        }
        answered.wait();
        return m_succeeded ? std::optional(m_text) : std::nullopt;
    }

private:
    std::promise<void> m_answered;
    bool m_succeeded = false;
    std::string m_text;
};

void PairedBrowserStatusRoundTrip(benchmark::State& state) {
    testing::MainContextThread loop;
    LoopShell window_shell(loop);
    auto states = std::make_shared<dispatch::ManagedStates>();
    states->manage(std::make_shared<app::browser::BrowserSessions>(std::nullopt));
    platform::Runtime runtime;
    dispatch::CommandDispatcher browser_dispatcher(app::browser::browser_commands(), states, window_shell,
                                                   app::assembly::command_runtime_of(runtime), {});
    dispatch::CommandDispatcher dispatcher(
        {}, states, window_shell, app::assembly::command_runtime_of(runtime),
        [&browser_dispatcher](shell::IpcCall& call) { return browser_dispatcher.dispatch_command(call); });
    const auto page = std::make_shared<WaitingPage>();
    const auto attached = page->call(dispatcher, "browser_attach",
                                     {{"url", "https://example.com/"}, {"bounds", {0, 0, 640, 480}}}, page);
    const auto id = json::parse(attached.value_or(""));
    if (!id || !id->is_string()) {
        state.SkipWithError("no browser session");
        return;
    }
    const nlohmann::json arguments{{"sessionId", *id}};
    run_paired(
        state, PairedClock::Wall,
        [&] {
            const auto status = page->call(dispatcher, "browser_status", arguments, page);
            benchmark::DoNotOptimize(status);
            return status.has_value();
        },
        [&loop] { return loop.round_trip(); });
    runtime.stop();
}
BENCHMARK(PairedBrowserStatusRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace zuvo::bench::browser_status_bench
