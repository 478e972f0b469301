// The catalog answer of a profile with the 28 built-in pages and 50 installed plugins (signed,
// with previous revisions, folder and repository sources, read-me and icon revisions):
// encode_plugin_catalog_ready against nlohmann::json's dump of the same value, built once
// beforehand. The ratio asked for is nlohmann's time over ours, at least 1.0.
//
// PairedCatalogAnswerThroughTheLine: the same answer made by a command through the dispatcher and
// written as the headless shell's answer line, against the encoder alone, in turns. The ratio
// asked for is the encoder's time over the whole road's, at least 0.9.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/managed_states.hpp"
#include "app/plugins/plugin_answers.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "app/plugins/plugin_views.hpp"
#include "bench/paired_timing.hpp"
#include "platform/shell/page_messages.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"

namespace zuvo::bench::plugin_catalog_answer_bench {

namespace pm = zuvo::plugin_manager;
namespace records = pm::records;

// Overwrites the start of a 64-character run with the seed's digits, so the length stays 64: seed
// 12 with 'a' gives "12" followed by 62 letters a. Differing seeds or kinds give differing texts,
// so no two revisions in the catalog are alike.
std::string revision_of(int seed, char kind) {
    std::string text(64, kind);
    const std::string number = std::to_string(seed);
    text.replace(0, number.size(), number);
    return text;
}

// A function-local static, built on the first call and shared by the benchmarks by reference. Each
// benchmark calls it before its timed loop, so building the catalog is not measured.
const pm::PluginCatalog& full_catalog() {
    static const pm::PluginCatalog catalog = [] {
        pm::PluginCatalog built{"default", "/home/person/.config/com.zuvo.app.desktop/profiles/default", {}};
        for (records::Manifest& manifest : pm::bundled_manifests()) {
            pm::PluginCatalogEntry row;
            row.manifest = std::move(manifest);
            row.source = std::string(pm::bundled_revision);
            row.enabled = true;
            row.revision = std::string(pm::bundled_revision);
            built.plugins.push_back(std::move(row));
        }
        for (int index = 0; index < 50; ++index) {
            pm::PluginCatalogEntry row;
            row.manifest.id = "bench.plugin-" + std::to_string(index);
            row.manifest.name = "Bench plugin " + std::to_string(index);
            row.manifest.api_version = 1;
            // The quotes must be escaped in JSON and the é is two bytes of UTF-8, so the encoder
            // cannot treat the text as plain ASCII. The space after \xa9 also ends the hex escape,
            // which would otherwise take in following hex digits.
            row.manifest.description = "Shows the \"bench\" figures of a channel, caf\xc3\xa9 style.";
            row.manifest.discovery = records::Discovery{"productivity", {"tasks", "code"}};
            records::HostGrants host;
            host.network_origins = {"https://api.bench.test"};
            host.commands = {{"status", "git", {"status", "--short"}, std::nullopt, 65536}};
            row.manifest.host = host;
            row.source = std::string(pm::external_source);
            // Even rows are enabled and come from a reloadable folder, odd rows are disabled and
            // come from a repository. The 50 plugins thus split into 25 of each, and both forms of
            // update_source get encoded.
            row.enabled = index % 2 == 0;
            row.revision = revision_of(index, 'a');
            row.previous = revision_of(index, 'b');
            row.has_signature = true;
            row.rollback_blocked_reason = std::string(pm::signed_to_unsigned_text);
            if (index % 2 == 0) {
                row.reloadable = true;
                row.update_source =
                    records::ReloadSource{"/home/person/plugins", "bench/" + std::to_string(index)};
            } else {
                row.update_source = records::GitSource{"https://git.bench.test/plugins.git", "main", "p"};
            }
            row.publisher = revision_of(index, 'c');
            row.readme_revision = revision_of(index, 'd');
            row.icon_png_revision = revision_of(index, 'e');
            built.plugins.push_back(std::move(row));
        }
        return built;
    }();
    return catalog;
}

void CatalogAnswerOurs(benchmark::State& state) {
    const pm::PluginCatalog& catalog = full_catalog();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = zuvo::app::plugins::encode_plugin_catalog_ready(catalog, false);
        // The catalog does not change between rounds, so the last length stands for all of them
        // when the total is worked out below.
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(CatalogAnswerOurs)->Unit(benchmark::kMicrosecond);

void CatalogAnswerNlohmannDump(benchmark::State& state) {
    // Parsing our own encoder's text gives nlohmann the same value to write. Its default object
    // type keeps keys sorted, so the dump may order members differently from the encoder; that is
    // why the throughput uses the dump's own length.
    const nlohmann::json value =
        nlohmann::json::parse(zuvo::app::plugins::encode_plugin_catalog_ready(full_catalog(), false).value());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(CatalogAnswerNlohmannDump)->Unit(benchmark::kMicrosecond);

namespace dispatch = zuvo::app::dispatch;
namespace shell = zuvo::platform::shell;

// The answer step of `plugin_catalog` once the catalog is listed: the manager from its state, the
// catalog's written answer.
dispatch::CommandResult answer_listed_catalog(dispatch::CommandInvocation& invocation) {
    // Looks the manager up in the invocation's states and passes a failed lookup on as the
    // command's error, so the manager has to be registered before a call is routed.
    auto state = zuvo::app::plugins::plugin_manager_state(invocation);
    if (!state) {
        return std::unexpected(state.error());
    }
    // The ready flag must read false here for the answer to match the line the benchmark expects,
    // which is encoded with false.
    return zuvo::app::plugins::catalog_ready_answer(full_catalog(), (*state)->ready.value());
}

// The name is the key the dispatcher is asked for, so it must match the command set in
// answer_once. Synchronous execution lets the caller read the answer as soon as route_invoke
// returns.
constexpr dispatch::DispatcherCommand catalog_commands[] = {
    {"plugin_catalog", dispatch::Execution::Synchronous, &answer_listed_catalog},
};

// Keeps the line the headless shell would write for the answer.
class LinePage final : public shell::PageConnection {
public:
    void answer(shell::CallbackId callback, std::optional<shell::CallbackId>, shell::AnswerKind kind,
                zuvo::json::WrittenJson value) override {
        // Building the message is part of the timed road, and keeping it lets the benchmark
        // compare it with the expected text and tell an answered call from an unanswered one.
        line = shell::answer_message(callback, kind, value);
    }
    void send_channel_event(shell::ChannelId, zuvo::json::WrittenJson) override {}

    std::string line;
};

// A shell without windows or an event loop, enough for the dispatcher to route a call. Operations
// that would need a real window do nothing or report success.
class MainWindowShell final : public shell::WindowShell {
public:
    int run(shell::IpcHandler) override { return 0; }
    // Runs the work at once on the calling thread, so nothing waits for a loop that does not exist
    // and the thread's CPU time includes it.
    void post_to_main_thread(std::function<void()> work) override { work(); }
    // Any label is answered with a window of that same label, so a lookup does not fail here.
    std::optional<shell::WindowDescription> find_window(std::string_view label) const override {
        return shell::WindowDescription{std::string(label), {std::string(label)}};
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(shell::IpcCall, std::vector<nlohmann::json>) override {}
    void request_exit(shell::LoopEnd, int) override {}
};

void PairedCatalogAnswerThroughTheLine(benchmark::State& state) {
    auto states = std::make_shared<dispatch::ManagedStates>();
    // Registered before the dispatcher is used, because answer_listed_catalog asks these states
    // for the manager.
    states->manage(std::make_shared<zuvo::app::plugins::PluginManager>(
        zuvo::app::plugins::PluginManager{pm::PluginManager{full_catalog().location, "default", false}}));
    MainWindowShell window_shell;
    // This context is not run, so work posted to its executors would stay queued. The benchmark
    // depends on the command finishing inside route_invoke.
    boost::asio::io_context unused;
    dispatch::CommandDispatcher dispatcher(catalog_commands, states, window_shell,
                                           {unused.get_executor(), unused.get_executor()}, {});
    const auto page = std::make_shared<LinePage>();
    // The expected line wraps the encoder's text as {"callback":1,"ok":...}. The 1 has to agree
    // with the callback number answer_once sends.
    const std::string expected_line =
        R"({"callback":1,"ok":)" +
        zuvo::app::plugins::encode_plugin_catalog_ready(full_catalog(), false).value() + "}";
    // Clearing the line first means that a call which produces no answer leaves it empty and
    // counts as failed, instead of passing on the previous round's text.
    const auto answer_once = [&] {
        shell::IpcCall call;
        call.message.command = "plugin_catalog";
        call.message.callback = 1;
        call.page = page;
        page->line.clear();
        return dispatcher.route_invoke(call) && !page->line.empty();
    };
    // The line is the encoder's text, unchanged; checked once, outside the timing.
    if (!answer_once() || page->line != expected_line) {
        state.SkipWithError("the answer line is not the encoder's text");
        return;
    }
    // Thread CPU time fits because both sides do their work on this thread. The ratio is the
    // encoder's time over the whole road's: 90 µs against 100 µs would give 0.9, the least asked
    // for.
    run_paired(
        state, PairedClock::ThreadCpu,
        [&] {
            const bool answered = answer_once();
            benchmark::DoNotOptimize(page->line.data());
            return answered;
        },
        [] {
            auto text = zuvo::app::plugins::encode_plugin_catalog_ready(full_catalog(), false);
            benchmark::DoNotOptimize(text);
            return text.has_value();
        });
    // Reads the line left by the last round; the check before the timing showed it to be the
    // encoder's text plus the wrapper.
    state.counters["line_bytes"] = static_cast<double>(page->line.size());
}
BENCHMARK(PairedCatalogAnswerThroughTheLine)->Unit(benchmark::kMicrosecond);

}  // namespace zuvo::bench::plugin_catalog_answer_bench
