// The real window under the test display: pages served from an asset table under the window's
// policy, calls through the invoke layer, event channels, and a screenshot of the main page.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/shell_main_window.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/assembly/window_application.hpp"
#include "app/context/application_context.hpp"
#include "app/context/asset_table.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/relay/media/media_scheme.hpp"
#include "app/relay/media/media_stream_server.hpp"
#include "app/startup/finish_sign_out.hpp"
#include "app/startup/storage_locations.hpp"
#include "core/crypto/keys.hpp"
#include "core/url/percent_encoding.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"
#include "platform/shell/window_state.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/app/tone_stream_fixture.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::assembly {
namespace {

namespace shell = platform::shell;
namespace filesystem = std::filesystem;
using namespace std::chrono_literals;

// Upper limit for one run of the window, measured by the thread that run_bounded starts.
constexpr auto window_test_deadline = 60s;

// Packs a text with Brotli in the form the asset entries take. The buffer starts at the encoder's
// upper bound for the input, size goes in as the room available and comes out as the bytes
// written, and the buffer is then cut to that length.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = output.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, output.data());
    output.resize(size);
    return output;
}

// Lies in the build tree and not in a temporary folder, so what is written there is still present
// after the test. Creating a folder that already exists is no error.
filesystem::path artifact_folder() {
    const filesystem::path folder = filesystem::path(ZUVO_BINARY_DIR) / "test-artifacts";
    filesystem::create_directories(folder);
    return folder;
}

// Shared ground of the window tests: it skips them where there is no X display and runs the
// shell's loop under a deadline. The loop runs on the test's own thread, and a second thread only
// watches the time.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display; scripts/test provides one";
        }
    }

    // Runs the shell until the test asks it to end or the deadline passes; the deadline is a
    // failure, never a hang.
    int run_bounded(shell::gtk::GtkWindowShell& window_shell, shell::IpcHandler on_call) {
        // Written by the deadline thread and read after that thread is joined, so the plain bool
        // needs no lock.
        auto expired = std::make_shared<bool>(false);
        std::thread deadline([&window_shell, expired, done = m_done] {
            std::unique_lock lock(done->mutex);
            // The wait gives false only if finished is still unset after the whole deadline.
            // Because the predicate is checked before waiting, a loop that ends before this thread
            // gets here is noticed too, and a spurious wake-up does not count as the end.
            if (!done->changed.wait_for(lock, window_test_deadline, [&] { return done->finished; })) {
                *expired = true;
                window_shell.request_exit(shell::LoopEnd::Quit, 124);
            }
        });
        const int status = window_shell.run(std::move(on_call));
        {
            // The flag changes under the mutex, so the change cannot slip in between the deadline
            // thread's check of the predicate and its going to sleep, which would lose the
            // notification.
            std::lock_guard lock(m_done->mutex);
            m_done->finished = true;
        }
        m_done->changed.notify_all();
        // The thread holds a reference to the shell, so it has to end before the caller can
        // destroy the shell, and before its verdict is read.
        deadline.join();
        EXPECT_FALSE(*expired) << "the window did not finish within the deadline";
        return status;
    }

    // What the loop's thread and the deadline thread share: finished is guarded by the mutex, and
    // changed announces it.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    std::shared_ptr<Done> m_done = std::make_shared<Done>();
};

// A page with an inline script beside its own script file: under the policy only the file runs.
// The file reports what ran, what the policy refused, and a command answered over a channel.
constexpr std::string_view probe_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script>window.inlineScriptRan = true;</script>
<script src="/scripts/invoke.js"></script>
<script src="/probe.js"></script>
</head><body><p id="text" style="color: rgb(1, 2, 3)">probe</p></body></html>)html";

// The calls are awaited one after another, so probe_report goes out last with everything gathered.
// Evaluating "true" would give true; a policy that forbids it makes eval throw, and the catch
// leaves false. An answer to probe_bytes that is not a Uint8Array is reported as text, so a wrong
// type can be read in the failure message.
constexpr std::string_view probe_script = R"js(
const refused = [];
document.addEventListener("securitypolicyviolation", (event) => refused.push(event.effectiveDirective));
let evalRan = false;
try { evalRan = eval("true"); } catch (failure) { evalRan = false; }
window.addEventListener("load", async () => {
  const events = [];
  const channel = new window.zuvo.Channel((event) => events.push(event));
  const answer = await window.zuvo.invoke("probe_stream", { count: 3, onEvent: channel });
  let failure = null;
  try { await window.zuvo.invoke("probe_fail", {}); } catch (text) { failure = text; }
  const bytes = new Uint8Array(256);
  for (let index = 0; index < 256; index += 1) bytes[index] = index;
  const picture = await window.zuvo.invoke("probe_bytes", {});
  const raw = await window.zuvo.invokeRaw("probe_raw", { "X-Zuvo-Upload-Id": "w-1", "x-zuvo-progress": channel },
                                          bytes);
  await window.zuvo.invoke("probe_report", {
    inlineScriptRan: window.inlineScriptRan === true,
    evalRan,
    refused,
    inlineStyle: getComputedStyle(document.getElementById("text")).color,
    answer,
    events,
    failure,
    raw,
    bytes: picture instanceof Uint8Array ? Array.from(picture) : String(picture),
    controls: window.__ZUVO_WINDOW_CONTROLS__ || null,
  });
});
)js";

// Serves a small page from a table and plays the program's side of its calls: events over a
// channel, a failure, raw bytes in both directions, and at last the page's report. The report ends
// the loop, and the checks follow once the shell has stopped.
TEST_F(WindowTest, ServesPagesUnderThePolicyAndRoundTripsCommands) {
    const auto script = compress(probe_script);
    // The probe loads the interface's own invoke layer first.
    const auto real_invoke = context::embedded_asset_table().get_asset("/scripts/invoke.js");
    ASSERT_TRUE(real_invoke.has_value());
    // The embedded table hands out the script unpacked, while the entries of a table hold packed
    // bytes, so it is compressed again.
    const auto invoke_layer = compress(std::string(real_invoke->begin(), real_invoke->end()));

    const auto page_bytes = compress(probe_page);
    const std::vector<context::AssetEntry> served_entries{
        {"/index.html", page_bytes}, {"/probe.js", script}, {"/scripts/invoke.js", invoke_layer}};
    const context::AssetTable served_table(served_entries, {}, {});

    shell::gtk::GtkShellSettings settings;
    settings.application_version = "9.9.9";
    settings.main_window.title = "Zuvo probe";
    settings.window_controls_script = "window.__ZUVO_WINDOW_CONTROLS__ = { minimize: true, maximize: true };";
    // The callback refers to the table, which is declared before the shell and so is destroyed
    // after it.
    settings.serve_local = [&](std::string_view path) {
        return interface_response(served_table, path, context::content_security_policy());
    };
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    nlohmann::json report;
    std::vector<shell::IpcMessage> calls;
    run_bounded(window_shell, [&](shell::IpcCall call) {
        calls.push_back(call.message);
        // The payload is either raw bytes or JSON. The raw case returns early, because asking the
        // variant for JSON below would throw for it. A failed assertion in this handler leaves
        // only the handler, not the test.
        if (const auto* body = std::get_if<shell::RawBody>(&call.message.payload)) {
            // Every byte value in order, and the headers as the page named them.
            bool unchanged = body->bytes.size() == 256;
            // Stops at the first byte that differs. A body of any length other than 256 starts as
            // changed and skips the loop, so a cut or padded body fails as well.
            for (std::size_t index = 0; unchanged && index < body->bytes.size(); ++index) {
                unchanged = body->bytes[index] == static_cast<std::byte>(index);
            }
            call.take_answer().succeed({{"unchanged", unchanged}, {"headers", call.message.headers}});
            return;
        }
        const auto& payload = std::get<nlohmann::json>(call.message.payload);
        if (call.message.command == "probe_stream") {
            const auto channel = shell::read_channel_reference(payload.at("onEvent"));
            ASSERT_TRUE(channel.has_value());
            const shell::EventChannel events(call.page, *channel);
            // With the page's count of 3 this sends the indexes 0, 1 and 2, all before the command
            // itself is answered.
            for (int index = 0; index < payload.at("count").get<int>(); ++index) {
                events.send({{"index", index}});
            }
            call.take_answer().succeed({{"streamed", true}});
        } else if (call.message.command == "probe_fail") {
            call.take_answer().fail("Command probe_fail not found");
        } else if (call.message.command == "probe_bytes") {
            // The length is given because the first byte is zero, where a string built from the
            // bare literal would end and come out empty.
            call.take_answer().succeed_with_bytes(std::string("\x00\x01\xff", 3));
        } else if (call.message.command == "probe_report") {
            // The report is copied out first, then the page gets its answer, and only then is the
            // loop asked to end.
            report = payload;
            call.take_answer().succeed(nullptr);
            window_shell.request_exit(shell::LoopEnd::Quit, 0);
        }
    });

    // The report stays null if the deadline ended the run, so this stops the test before the
    // fields are read.
    ASSERT_FALSE(report.is_null()) << "the probe page never reported";
    EXPECT_EQ(report["inlineScriptRan"], false);
    EXPECT_EQ(report["evalRan"], false);
    // The colour comes from a style attribute in the page, so the policy has to let inline styles
    // through while it refuses inline scripts.
    EXPECT_EQ(report["inlineStyle"], "rgb(1, 2, 3)");
    // The policy reported what it refused (the inline script, the eval) to the page itself.
    EXPECT_FALSE(report["refused"].empty()) << report.dump();
    EXPECT_EQ(report["answer"], (nlohmann::json{{"streamed", true}}));
    EXPECT_EQ(report["events"], nlohmann::json::parse(R"([{"index":0},{"index":1},{"index":2}])"));
    EXPECT_EQ(report["failure"], "Command probe_fail not found");
    // Both header names keep the letter case the page wrote, and the channel object travels as its
    // text reference.
    EXPECT_EQ(report["raw"],
              nlohmann::json::parse(R"({"unchanged":true,"headers":)"
                                    R"({"X-Zuvo-Upload-Id":"w-1","x-zuvo-progress":"__CHANNEL__:1"}})"));
    // Raw bytes reach the page as binary data, every value intact.
    EXPECT_EQ(report["bytes"], nlohmann::json::parse("[0,1,255]"));
    // The controls script is set through the shell's settings, so its value reaches the page
    // although the page's own inline script is refused.
    EXPECT_EQ(report["controls"], nlohmann::json::parse(R"({"minimize":true,"maximize":true})"));
    ASSERT_FALSE(calls.empty());
    for (const auto& message : calls) {
        EXPECT_EQ(message.webview_label, "main");
        EXPECT_EQ(message.window_label, "main");
        EXPECT_EQ(message.origin, shell::PageOrigin::Local);
    }
}

constexpr std::string_view controls_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script src="/scripts/invoke.js"></script><script src="/controls.js"></script>
</head><body>controls</body></html>)html";

// Each operation has its own try, so one that fails is noted under its name and the others still
// run. The report has to go out before the close, since closing takes the page away with it.
constexpr std::string_view controls_script = R"js(
window.addEventListener("load", async () => {
  const answers = {};
  for (const operation of ["shell:window-toggle-maximize", "shell:window-minimize", "shell:app-version"]) {
    try { answers[operation] = await window.zuvo.invoke(operation); } catch (text) { answers[operation] = "failed: " + text; }
  }
  try {
    await window.zuvo.invoke("shell:opener-open-url", { url: "mailto:someone@example.com" });
    answers.mail = "opened";
  } catch (text) { answers.mail = text; }
  await window.zuvo.invoke("probe_report", answers);
  await window.zuvo.invoke("shell:window-close");
});
)js";

// Lets the page drive its own window through the shell's operations, then close it, and reads back
// the file the shell wrote on the way out. No exit is requested by the handler, so the loop has to
// end because its only window is gone.
TEST_F(WindowTest, WindowOperationsFromThePageAndClosingSavesTheWindowState) {
    testing::TemporaryFolder folder;
    const auto page = compress(controls_page);
    const auto script = compress(controls_script);
    const auto real_invoke = context::embedded_asset_table().get_asset("/scripts/invoke.js");
    ASSERT_TRUE(real_invoke.has_value());
    const auto invoke_layer = compress(std::string(real_invoke->begin(), real_invoke->end()));
    // The entries are in path order: "/controls.js" comes before "/index.html", which comes before
    // "/scripts/invoke.js".
    const std::vector<context::AssetEntry> entries{
        {"/controls.js", script}, {"/index.html", page}, {"/scripts/invoke.js", invoke_layer}};
    const context::AssetTable table(entries, {}, {});

    shell::gtk::GtkShellSettings settings;
    settings.application_version = "1.2.3";
    settings.main_window.title = "Zuvo controls";
    settings.serve_local = [&](std::string_view path) {
        return interface_response(table, path, context::content_security_policy());
    };
    // The test does not create the config folder, so the file can be read afterwards only if
    // saving it makes the missing folder.
    settings.window_state_file = folder / "config" / ".window-state.json";
    settings.records_window_state = records_window_state;
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    nlohmann::json report;
    const int status = run_bounded(window_shell, [&](shell::IpcCall call) {
        if (call.message.command == "probe_report") {
            report = std::get<nlohmann::json>(call.message.payload);
            call.take_answer().succeed(nullptr);
            return;
        }
        // The main page's scope of the URL opener.
        window_shell.run_shell_operation(std::move(call), {{{"url", "https://*"}}, {{"url", "http://*"}}});
    });
    // Closing the only window ended the loop by itself.
    EXPECT_EQ(status, 0);
    // The two window operations succeed with null, so a failure would show as a text that begins
    // with "failed: ".
    EXPECT_EQ(
        report,
        nlohmann::json::parse(
            R"({"mail":"Not allowed to open url mailto:someone@example.com","shell:app-version":"1.2.3",)"
            R"("shell:window-minimize":null,"shell:window-toggle-maximize":null})"));
    EXPECT_FALSE(window_shell.find_window("main").has_value());
    const auto saved = platform::shell::read_window_state(folder / "config" / ".window-state.json");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_TRUE(saved->contains("main"));
    // The test sets no size and no frame, so these are the shell's own defaults. They have to be
    // what is saved even though the page asked to maximize and minimize the window first.
    EXPECT_EQ(saved->at("main").width, 1200u);
    EXPECT_EQ(saved->at("main").height, 800u);
    EXPECT_FALSE(saved->at("main").decorated);
}

// The keys of each entry the window-state file holds.
std::map<std::string, std::set<std::string>> saved_keys(const filesystem::path& file) {
    // A label gets its place in the map with its first key, so an entry without any keys is left
    // out. A file that is not valid JSON throws and fails the test.
    std::map<std::string, std::set<std::string>> keys;
    const nlohmann::json saved = nlohmann::json::parse(zuvo::testing::read_file(file));
    for (const auto& [label, entry] : saved.items()) {
        for (const auto& [key, value] : entry.items()) {
            keys[label].insert(key);
        }
    }
    return keys;
}

// Runs the window twice on one state file that also holds an entry for a window that is not
// recorded. The main window has to come back at its saved place and size, and the other entry has
// to stay untouched.
TEST_F(WindowTest, OnlyTheMainWindowIsRecordedAndARestartPutsItBack) {
    EXPECT_TRUE(records_window_state("main"));
    // Only the exact label counts: a longer one, another letter case and the empty label are all
    // refused.
    for (const std::string_view other : {"huddle", "main2", "Main", ""}) {
        EXPECT_FALSE(records_window_state(other)) << other;
    }
    testing::TemporaryFolder config;
    const filesystem::path file = config / std::string(shell::window_state_file_name);
    // What an earlier version left for a window that is no longer recorded stays as it was.
    const std::string huddle_entry =
        R"("huddle":{"width":300,"height":200,"x":5,"y":5,"prev_x":5,"prev_y":5,"maximized":false,)"
        R"("visible":true,"decorated":true,"fullscreen":false})";
    // The huddle entry is joined in as text, so the same characters can be looked for in the file
    // after each run.
    zuvo::testing::write_file(
        file, R"({"main":{"width":900,"height":600,"x":210,"y":150,"prev_x":0,"prev_y":0,"maximized":false,)"
              R"("visible":true,"decorated":true,"fullscreen":false},)" +
                  huddle_entry + "}");
    const std::set<std::string> ten_keys{"width",  "height",    "x",       "y",         "prev_x",
                                         "prev_y", "maximized", "visible", "decorated", "fullscreen"};

    // The first run starts from the file written above and the second from the file the first one
    // saved. A place or size that shifts a little with each save and restore would therefore show
    // in the second run.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        shell::gtk::GtkShellSettings settings;
        settings.window_state_file = file;
        settings.records_window_state = records_window_state;
        shell::gtk::GtkWindowShell* ready = nullptr;
        std::optional<shell::ScreenPoint> placed;
        std::optional<std::string> failure;
        std::thread settle;
        // Runs inside the loop, after ready has been set below. Geometry is restored from the
        // folder and not from the file path, so the restore finds the file by its standard name.
        settings.on_ready = [&] {
            ShellMainWindow window(*ready);
            if (auto restored = startup::restore_main_window_geometry(window, config.path()); !restored) {
                failure = restored.error();
            }
            // Let the window system apply the place, then look where the window is and end the run.
            settle = std::thread([&] {
                // The wait happens on a thread of its own, because sleeping in the callback would
                // hold up the loop that has to handle the move.
                std::this_thread::sleep_for(500ms);
                // The position is read and the exit requested back on the main thread. The
                // position stays empty if it cannot be read, and the assertion after the run
                // reports that.
                ready->post_to_main_thread([&] {
                    if (auto position = ready->outer_position("main")) {
                        placed = *position;
                    }
                    ready->request_exit(shell::LoopEnd::Quit, 0);
                });
            });
        };
        auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
        ASSERT_TRUE(created.has_value()) << created.error();
        ready = created->get();
        ::testing::internal::CaptureStderr();
        run_bounded(**created, [](shell::IpcCall call) { call.take_answer().fail("no commands here"); });
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        // The thread refers to variables of this round, so it is joined before the first assertion
        // that could leave the round. It was not started if the window never became ready, and
        // joining it then would throw.
        if (settle.joinable()) {
            settle.join();
        }
        EXPECT_EQ(diagnostics.find("Could not restore"), std::string::npos) << diagnostics;
        // The text after the check is evaluated only when the check fails, so failure is not read
        // while it is empty.
        EXPECT_FALSE(failure.has_value()) << *failure;
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->x, 210);
        EXPECT_EQ(placed->y, 150);

        // Both entries still have all ten keys: saving the main window neither drops a field nor
        // removes its neighbour.
        EXPECT_EQ(saved_keys(file),
                  (std::map<std::string, std::set<std::string>>{{"huddle", ten_keys}, {"main", ten_keys}}));
        const std::string text = zuvo::testing::read_file(file);
        // The comparison is by characters and not by value. The entry has "width" before "height",
        // so a save that parsed it and wrote its keys in alphabetical order would be caught here.
        EXPECT_NE(text.find(huddle_entry), std::string::npos) << text;
        const auto saved = shell::read_window_state(file);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(saved->at("main").width, 900u);
        EXPECT_EQ(saved->at("main").height, 600u);
        EXPECT_EQ(saved->at("main").x, 210);
        EXPECT_EQ(saved->at("main").y, 150);
    }
}

// The application's page holds a sandboxed frame (an origin of its own) that reaches for the
// shell's message handler directly, then asks for another origin in the main view.
constexpr std::string_view trust_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script src="/scripts/invoke.js"></script><script src="/trust.js"></script>
</head><body><iframe sandbox="allow-scripts" srcdoc="<script>
try { window.webkit.messageHandlers.zuvo.postMessage(JSON.stringify({cmd: 'probe_forged', callback: 7})); } catch (failure) {}
try { window.webkit.messageHandlers.zuvo.postMessage(JSON.stringify({origin: 'local://localhost', top: true, call: JSON.stringify({cmd: 'probe_forged', callback: 8})})); } catch (failure) {}
</script>"></iframe></body></html>)html";

// The pause of 300 ms gives the frame's messages time to arrive before the page's own report. Then
// the page tries to move to another origin. The timer belongs to the page, so probe_done can
// arrive only if the page is still there 700 ms later, and it carries the address the view has by
// then.
constexpr std::string_view trust_script = R"js(
window.addEventListener("load", async () => {
  await new Promise((done) => setTimeout(done, 300));
  await window.zuvo.invoke("probe_report", {});
  location.href = "local://elsewhere/index.html";
  setTimeout(() => window.zuvo.invoke("probe_done", { address: location.href }), 700);
});
)js";

// Counts the calls that reach the handler. The frame posts two, one as a plain call and one
// wrapped in a false claim to be the top frame of the application's origin, and neither may appear
// among them.
TEST_F(WindowTest, OnlyTheApplicationsTopFrameIsAnsweredAndTheViewStaysOnItsOrigin) {
    const auto real_invoke = context::embedded_asset_table().get_asset("/scripts/invoke.js");
    ASSERT_TRUE(real_invoke.has_value());
    const std::string invoke_layer(real_invoke->begin(), real_invoke->end());

    shell::gtk::GtkShellSettings settings;
    settings.main_window.title = "Zuvo trust";
    // Served without a policy, so only the shell's own checks stand between the frame and it.
    settings.serve_local = [&](std::string_view path) -> std::optional<shell::gtk::LocalResponse> {
        // Served as plain text without an asset table. An unknown path gives an empty body and so
        // no response at all.
        const std::string_view body = path == "/index.html"          ? trust_page
                                      : path == "/trust.js"          ? trust_script
                                      : path == "/scripts/invoke.js" ? std::string_view(invoke_layer)
                                                                     : std::string_view();
        if (body.empty()) {
            return std::nullopt;
        }
        return shell::gtk::LocalResponse{
            200, path.ends_with(".js") ? "text/javascript" : "text/html", {}, {body.begin(), body.end()}};
    };
    std::vector<std::string> loads;
    // Collects the address of every load the shell reports, so that an attempt to leave the origin
    // can be looked for afterwards.
    settings.on_page_load = [&](std::string_view, std::string_view url, shell::gtk::PageLoad) {
        loads.emplace_back(url);
    };
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    std::vector<shell::IpcMessage> calls;
    nlohmann::json done;
    run_bounded(window_shell, [&](shell::IpcCall call) {
        calls.push_back(call.message);
        // The exit is requested before the answer, but the handler still goes on to answer this
        // call like the others.
        if (call.message.command == "probe_done") {
            done = std::get<nlohmann::json>(call.message.payload);
            window_shell.request_exit(shell::LoopEnd::Quit, 0);
        }
        call.take_answer().succeed(nullptr);
    });

    // Exactly the page's own two calls: one forged call let through would make it three. The
    // assertion also protects the indexing below.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, "probe_report");
    EXPECT_EQ(calls[0].origin, shell::PageOrigin::Local);
    EXPECT_EQ(calls[1].command, "probe_done");
    // Still the first page, so the change of address was refused and did not replace the page.
    EXPECT_EQ(done["address"], "local://localhost/index.html");
    // The refused address must not even have begun to load.
    for (const std::string& url : loads) {
        EXPECT_FALSE(url.starts_with("local://elsewhere")) << url;
    }
}

// Follows work posted from other threads through both cases: posted before the loop runs, it waits
// and then runs in order on the loop's thread; posted after the loop has ended, it is thrown away
// without running.
TEST_F(WindowTest, PostedWorkRunsOnTheMainThreadOrIsDroppedUnrun) {
    shell::gtk::GtkShellSettings settings;
    settings.serve_local = [](std::string_view) -> std::optional<shell::gtk::LocalResponse> {
        return shell::gtk::LocalResponse{200, "text/html", {}, {'o', 'k'}};
    };
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    const std::thread::id main_thread = std::this_thread::get_id();
    std::vector<std::pair<int, std::thread::id>> ran;
    // The exit is requested behind the three pieces of work and before the loop has started. The
    // loop therefore has to run what was queued ahead of the request, or fewer than three entries
    // appear.
    std::thread early([&] {
        for (int index = 0; index < 3; ++index) {
            window_shell.post_to_main_thread(
                [&ran, index] { ran.emplace_back(index, std::this_thread::get_id()); });
        }
        window_shell.request_exit(shell::LoopEnd::Quit, 0);
    });
    early.join();
    // The posting thread has ended and the loop has not begun, so anything recorded by now ran in
    // the wrong place.
    EXPECT_TRUE(ran.empty()) << "work ran on the posting thread";

    run_bounded(window_shell, [](shell::IpcCall call) { call.take_answer().succeed(nullptr); });
    ASSERT_EQ(ran.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(ran[index].first, index);
        EXPECT_EQ(ran[index].second, main_thread);
    }

    // The promise shows what becomes of the posted work. It is moved into the work, which is then
    // its only owner, so destroying the work unrun breaks the promise.
    auto kept = std::make_shared<std::promise<void>>();
    std::future<void> outcome = kept->get_future();
    bool ran_late = false;
    std::thread late([&] {
        window_shell.post_to_main_thread([&ran_late, kept = std::move(kept)] {
            ran_late = true;
            kept->set_value();
        });
    });
    late.join();
    EXPECT_FALSE(ran_late);
    // A broken promise makes get() throw. Had the work run, get() would return normally and the
    // check would fail; had the shell kept the work, get() would wait.
    EXPECT_THROW(outcome.get(), std::future_error);
}

constexpr std::string_view storage_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script src="/scripts/invoke.js"></script><script src="/storage.js"></script>
</head><body>storage</body></html>)html";

// Writes to both kinds of web storage, local storage and an indexed database. The report is sent
// when the transaction is complete and not right after the put, so the database entry has been
// committed before the test ends the window.
constexpr std::string_view storage_script = R"js(
window.addEventListener("load", () => {
  localStorage.setItem("draft", "a message never sent");
  const opening = indexedDB.open("drafts", 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore("drafts");
  opening.onsuccess = () => {
    const writing = opening.result.transaction("drafts", "readwrite");
    writing.objectStore("drafts").put("a message never sent", "draft");
    writing.oncomplete = () => window.zuvo.invoke("probe_report", { stored: true });
  };
  opening.onerror = () => window.zuvo.invoke("probe_report", { stored: false });
});
)js";

// Counts regular files at any depth. Errors go into the error code and end the loop, so a folder
// that does not exist counts as 0, which is what the checks after the erase rely on.
std::size_t files_below(const filesystem::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        count += entry->is_regular_file() ? 1 : 0;
    }
    return count;
}

// Lets a page store data in the folders derived from the storage locations, then finishes a
// sign-out with a wipe and checks that no file is left. The link between both halves is the first
// local data folder, from which the web storage folders are taken.
TEST_F(WindowTest, TheEraseLeavesNoWebStorageOfThePages) {
    testing::TemporaryFolder home;
    // Both base folders lie in the temporary folder, so the erase further down works on the test's
    // own files and not on those of the user.
    const auto locations = startup::resolve_storage_locations(
        startup::application_identifier, {.roaming = home / "config", .local = home / "data"});
    ASSERT_TRUE(locations.has_value());
    ASSERT_FALSE(locations->local_data_folders.empty());
    const shell::gtk::WebStorageFolders storage = web_view_storage(locations->local_data_folders.front());

    const auto real_invoke = context::embedded_asset_table().get_asset("/scripts/invoke.js");
    ASSERT_TRUE(real_invoke.has_value());
    const auto invoke_layer = compress(std::string(real_invoke->begin(), real_invoke->end()));
    const auto page = compress(storage_page);
    const auto script = compress(storage_script);
    const std::vector<context::AssetEntry> entries{
        {"/index.html", page}, {"/scripts/invoke.js", invoke_layer}, {"/storage.js", script}};
    const context::AssetTable table(entries, {}, {});
    {
        // The shell lives only in this block. It is gone before the erase begins, so the window no
        // longer uses the files that are to be deleted.
        shell::gtk::GtkShellSettings settings;
        settings.serve_local = [&](std::string_view path) {
            return interface_response(table, path, context::content_security_policy());
        };
        settings.web_storage = storage;
        auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
        ASSERT_TRUE(created.has_value()) << created.error();
        nlohmann::json report;
        // Each call is taken as the report and ends the run, since the page makes just the one
        // call, with stored set to true or false.
        run_bounded(**created, [&](shell::IpcCall call) {
            report = std::get<nlohmann::json>(call.message.payload);
            call.take_answer().succeed(nullptr);
            (*created)->request_exit(shell::LoopEnd::Quit, 0);
        });
        EXPECT_EQ(report["stored"], true);
    }
    // The pages' storage went where the erase reaches, not into the engine's default folders.
    EXPECT_GT(files_below(storage.data), 0u);

    filesystem::create_directories(locations->sign_out_marker.parent_path());
    zuvo::testing::write_file(locations->sign_out_marker, "staged");
    startup::SignOutServices services;
    // Stands in for the removal of the stored credentials and reports success, so the sign-out
    // does not depend on a credential store on the test machine.
    services.erase_identity_credentials = [] { return std::expected<void, std::string>{}; };
    const auto erased =
        startup::finish_sign_out({.wipe = true, .remove_agents = false}, *locations,
                                 locations->sign_out_marker, locations->finished_counter, services);
    ASSERT_TRUE(erased.has_value()) << erased.error();
    // A folder that was removed whole counts as 0 too, so the erase may delete the files or the
    // folder itself.
    EXPECT_EQ(files_below(storage.data), 0u);
    EXPECT_EQ(files_below(storage.cache), 0u);
}

// Nobody is signed in on the test's device.
dispatch::CommandResult answer_nobody_signed_in(dispatch::CommandInvocation&) {
    return nullptr;
}

// Runs the real main page with its embedded assets, and sends its calls through the gateway with
// the application's access table. The page has to ask for the identity and for the version before
// the picture is taken, so the picture shows the page after its first calls.
TEST_F(WindowTest, MainPageShowsWhoIsSignedInThroughTheAccessTableAndIsCaptured) {
    const context::ApplicationContext application =
        context::generate_app_context(assembly::interface_command_names());
    auto created = shell::gtk::GtkWindowShell::create(
        window_shell_settings(application, context::embedded_asset_table()));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    // The only command the dispatcher knows. It is synchronous, and the test does not run the task
    // context below itself.
    static constexpr std::array commands{dispatch::DispatcherCommand{
        "identity_restore", dispatch::Execution::Synchronous, &answer_nobody_signed_in}};
    boost::asio::io_context tasks;
    boost::asio::thread_pool blocking(1);
    auto states = std::make_shared<dispatch::ManagedStates>();
    dispatch::CommandDispatcher dispatcher(commands, states, window_shell,
                                           {tasks.get_executor(), blocking.get_executor()}, {});
    dispatch::CommandGateway gateway(application.access_table, dispatcher, window_shell);

    const filesystem::path screenshot = artifact_folder() / "main-window.png";
    // Removes the picture of an earlier run, which would otherwise satisfy the checks at the end
    // even if nothing was captured.
    filesystem::remove(screenshot);
    std::set<std::string> commands_seen;
    std::optional<std::string> capture_failure;
    std::thread photographer;
    run_bounded(window_shell, [&](shell::IpcCall call) {
        // The name is noted before the call is moved into the gateway, since the call must not be
        // read after that.
        commands_seen.insert(call.message.command);
        gateway.receive(std::move(call));
        // One photographer is enough: nothing more happens while either command is missing, and
        // later calls find the thread already started.
        if (photographer.joinable() || !commands_seen.contains("identity_restore") ||
            !commands_seen.contains("shell:app-version")) {
            return;
        }
        // Give the page a moment to draw its answers, then photograph it.
        photographer = std::thread([&] {
            std::this_thread::sleep_for(800ms);
            // The capture is started on the main thread and reports through a callback. The exit
            // is requested only in that callback, so the loop goes on until the capture has
            // succeeded or failed.
            window_shell.post_to_main_thread([&] {
                window_shell.capture_web_view("main", screenshot, [&](std::expected<void, std::string> done) {
                    if (!done) {
                        capture_failure = done.error();
                    }
                    window_shell.request_exit(shell::LoopEnd::Quit, 0);
                });
            });
        });
    });
    // Joined after the loop, as the thread refers to local variables of the test. If the page did
    // not make both calls, no thread was started and there is nothing to join.
    if (photographer.joinable()) {
        photographer.join();
    }
    blocking.join();
    EXPECT_TRUE(commands_seen.contains("identity_restore"));
    EXPECT_TRUE(commands_seen.contains("shell:app-version"));
    EXPECT_FALSE(capture_failure.has_value()) << *capture_failure;
    ASSERT_TRUE(filesystem::exists(screenshot));
    // A bare existence check would also accept an empty file; the lower limit asks for some image
    // content.
    EXPECT_GT(filesystem::file_size(screenshot), 1000u);
}

// Relay media in a page of the window: an image decoded through the scheme, and a ranged fetch.
constexpr std::string_view media_probe_script = R"js(
window.addEventListener("load", async () => {
  const report = {};
  const picture = document.getElementById("picture");
  try {
    await picture.decode();
    report.width = picture.naturalWidth;
    report.height = picture.naturalHeight;
  } catch (failure) { report.decodeFailure = String(failure); }
  try {
    const response = await fetch(picture.dataset.bytes, { headers: { Range: "bytes=0-99" } });
    report.status = response.status;
    report.bytes = Array.from(new Uint8Array(await response.arrayBuffer()));
  } catch (failure) { report.fetchFailure = String(failure); }
  await window.zuvo.invoke("probe_report", report);
});
)js";

// Keeps the status and the echoed origin of every answer the media scheme gives.
class RecordingSchemeHandler final : public shell::SchemeHandler {
public:
    // Wraps the real media handler: requests pass through unchanged, and only the way back is
    // watched.
    explicit RecordingSchemeHandler(std::shared_ptr<shell::SchemeHandler> inner)
        : m_inner(std::move(inner)) {}

    // The inner handler gets a Recorder in place of the page's responder, so its answer has to
    // pass the Recorder to reach the page.
    void handle(shell::SchemeRequest request, std::shared_ptr<shell::SchemeResponder> responder) override {
        m_inner->handle(std::move(request), std::make_shared<Recorder>(std::move(responder), m_answers));
    }

    // Held by shared pointer by the handler and by each Recorder, so an answer that comes late
    // still has a list to write to. The mutex guards seen.
    struct Answers {
        std::mutex mutex;
        std::vector<std::pair<std::uint16_t, std::string>> seen;
    };
    // Returns a copy made under the lock, so the caller can go through it while further answers
    // are recorded.
    std::vector<std::pair<std::uint16_t, std::string>> answers() const {
        std::lock_guard lock(m_answers->mutex);
        return m_answers->seen;
    }

private:
    class Recorder final : public shell::SchemeResponder {
    public:
        Recorder(std::shared_ptr<shell::SchemeResponder> inner, std::shared_ptr<Answers> answers)
            : m_inner(std::move(inner)), m_answers(std::move(answers)) {}
        void respond(shell::SchemeAnswer answer) override {
            // Stays empty when the answer has no such header, which the test then sees as a wrong
            // origin. The name is compared with its exact letter case.
            std::string origin;
            for (const auto& [name, value] : answer.headers) {
                if (name == "Access-Control-Allow-Origin") {
                    origin = value;
                }
            }
            {
                // The lock ends with this block, before the answer is passed on, so the page's
                // responder does not run under it. Recording comes first because the answer is
                // moved away afterwards, and so an answer the page has seen is already in the
                // list.
                std::lock_guard lock(m_answers->mutex);
                m_answers->seen.emplace_back(answer.status, origin);
            }
            m_inner->respond(std::move(answer));
        }

    private:
        std::shared_ptr<shell::SchemeResponder> m_inner;
        std::shared_ptr<Answers> m_answers;
    };

    std::shared_ptr<shell::SchemeHandler> m_inner;
    std::shared_ptr<Answers> m_answers = std::make_shared<Answers>();
};

std::string media_scheme_url(std::string_view address) {
    std::string encoded;
    url::append_percent_encoded(encoded, address, url::EncodeSet::Userinfo);
    return "zuvo-media://localhost/" + encoded;
}

// Puts a picture and a block of bytes into a test relay and lets a page fetch both through the
// media scheme. The page reports what it decoded and read, and the recording handler shows what
// the scheme answered.
TEST_F(WindowTest, RelayMediaReachThePageThroughTheMediaScheme) {
    auto started = testing::TestRelay::start();
    ASSERT_TRUE(started) << started.error();
    auto& relay = **started;
    // The store is tied to the relay's actual port and to the public half of the key that signs
    // the requests, so its list of refusals can be checked at the end.
    testing::RelayMediaStore store("127.0.0.1:" + std::to_string(relay.port()),
                                   *crypto::public_key_hex(testing::KeySigner::secret_key()));
    relay.set_responder(store.responder());
    const std::string picture = testing::media_file_name("window picture", "png");
    // Width and height differ, so a report that swaps them fails.
    store.add(picture, testing::stored_media(testing::make_png_image(7, 5), "image/png"));
    const std::string bytes = testing::patterned_bytes(5000);
    const std::string data = testing::media_file_name("window bytes");
    store.add(data, testing::stored_media(bytes, "video/mp4"));
    const auto client = testing::client_for(relay);
    // Declared before the shell and so destroyed after it: the media handler's executor is there
    // for as long as the window can make requests.
    platform::Runtime runtime;
    const auto signer = std::make_shared<testing::KeySigner>();
    auto recording = std::make_shared<RecordingSchemeHandler>(relay::media::zuvo_media_protocol_handler(
        runtime.executor(), [signer]() -> std::shared_ptr<relay::RelayEventSigner> { return signer; },
        *client,
        std::make_shared<relay::media::MediaStores>(std::make_shared<platform::SteadyClock>(),
                                                    runtime.blocking_pool())));

    // Put together at run time because the relay's port is known only once it has started. The
    // script reads the second address from the picture's data-bytes attribute.
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<script src=\"/scripts/invoke.js\"></script><script src=\"/media.js\"></script>"
        "</head><body><img id=\"picture\" src=\"" +
        media_scheme_url(relay.url("/media/" + picture)) + "\" data-bytes=\"" +
        media_scheme_url(relay.url("/media/" + data)) + "\"></body></html>";
    const auto real_invoke = context::embedded_asset_table().get_asset("/scripts/invoke.js");
    ASSERT_TRUE(real_invoke.has_value());
    // The table points into these bytes, so they are kept for the whole test.
    const auto page_bytes = compress(page);
    const auto script_bytes = compress(media_probe_script);
    const auto invoke_bytes = compress(std::string(real_invoke->begin(), real_invoke->end()));
    const std::vector<context::AssetEntry> entries{
        {"/index.html", page_bytes}, {"/media.js", script_bytes}, {"/scripts/invoke.js", invoke_bytes}};
    const context::AssetTable table(entries, {}, {});
    shell::gtk::GtkShellSettings settings;
    settings.main_window.title = "Zuvo media probe";
    settings.serve_local = [&](std::string_view path) {
        return interface_response(table, path, context::content_security_policy());
    };
    settings.scheme_handlers.emplace_back("zuvo-media", recording);
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    nlohmann::json report;
    run_bounded(window_shell, [&](shell::IpcCall call) {
        // Only the report is handled; it carries the results of both probes, or the text of
        // whatever failed in place of them.
        if (call.message.command == "probe_report") {
            report = std::get<nlohmann::json>(call.message.payload);
            call.take_answer().succeed(nullptr);
            window_shell.request_exit(shell::LoopEnd::Quit, 0);
        }
    });

    ASSERT_FALSE(report.is_null()) << "the media page never reported";
    // A missing field falls back to 0 and fails the comparison with the whole report printed,
    // where a plain lookup would not say what went wrong.
    EXPECT_EQ(report.value("width", 0), 7) << report.dump();
    EXPECT_EQ(report.value("height", 0), 5) << report.dump();
    // 206 is the status for partial content. The range 0-99 includes both ends, so 100 of the 5000
    // bytes are expected below.
    EXPECT_EQ(report.value("status", 0), 206) << report.dump();
    std::vector<int> expected;
    for (const char byte : bytes.substr(0, 100)) {
        // The page reports bytes as 0 to 255, while char may be signed: the byte 0xC8 would become
        // -56 without the cast and not 200.
        expected.push_back(static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(report.value("bytes", std::vector<int>()), expected);
    const auto answers = recording->answers();
    ASSERT_FALSE(answers.empty());
    // Holds for every recorded answer, the whole picture as well as the partial fetch. The page's
    // origin has to be echoed, or the engine would keep the fetched bytes from the script.
    for (const auto& [status, origin] : answers) {
        EXPECT_TRUE(status == 200 || status == 206) << status;
        EXPECT_EQ(origin, "local://localhost");
    }
    EXPECT_TRUE(store.refusals().empty());
}

// Plays a sound of the page to its end (muted, which needs no gesture) and reports how it ended.
constexpr std::string_view sound_probe_script = R"js(
window.addEventListener("load", () => {
  const sound = document.getElementById("sound");
  const report = (fields) => window.zuvo.invoke("probe_report", fields);
  sound.addEventListener("ended", () => report({ ended: true, time: sound.currentTime }));
  sound.addEventListener("error", () => report({ error: sound.error ? sound.error.code : -1 }));
  sound.muted = true;
  sound.play().catch((failure) => report({ playFailure: String(failure) }));
});
)js";

// Here the sound comes straight from the stream server's own address and not through the media
// scheme. The policy the page is served with therefore has to allow that address as a media
// source.
TEST_F(WindowTest, APageOfTheApplicationPlaysRelayAudioFromTheStreamServer) {
    const testing::ToneStream stream;
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<script src=\"/scripts/invoke.js\"></script><script src=\"/player.js\"></script>"
        "</head><body><audio id=\"sound\" src=\"" +
        stream.base_url() + stream.tone_path() + "\"></audio></body></html>";
    const auto real_invoke = context::embedded_asset_table().get_asset("/scripts/invoke.js");
    ASSERT_TRUE(real_invoke.has_value());
    const auto page_bytes = compress(page);
    const auto script_bytes = compress(sound_probe_script);
    const auto invoke_bytes = compress(std::string(real_invoke->begin(), real_invoke->end()));
    // In path order: the table finds its entries by binary search.
    const std::vector<context::AssetEntry> entries{
        {"/index.html", page_bytes}, {"/player.js", script_bytes}, {"/scripts/invoke.js", invoke_bytes}};
    const context::AssetTable table(entries, {}, {});
    shell::gtk::GtkShellSettings settings;
    settings.main_window.title = "Zuvo sound probe";
    settings.serve_local = [&](std::string_view path) {
        return interface_response(table, path, context::content_security_policy());
    };
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell::gtk::GtkWindowShell& window_shell = **created;

    nlohmann::json report;
    run_bounded(window_shell, [&](shell::IpcCall call) {
        if (call.message.command == "probe_report") {
            report = std::get<nlohmann::json>(call.message.payload);
            call.take_answer().succeed(nullptr);
            window_shell.request_exit(shell::LoopEnd::Quit, 0);
        }
    });

    // The field is present only if the sound played to its end. An error or a refused start sends
    // another field, so the default of false fails the check and the printed report names the
    // cause.
    EXPECT_EQ(report.value("ended", false), true) << report.dump();
    // The position at the end, in seconds. It rules out a sound that counts as ended although next
    // to nothing of it was played.
    EXPECT_GT(report.value("time", 0.0), 0.9) << report.dump();
    // The store was asked for ranges and refused none of the requests, so the sound did come from
    // the relay's store.
    EXPECT_FALSE(stream.store().ranges_asked().empty());
    EXPECT_TRUE(stream.store().refusals().empty());
}

}  // namespace
}  // namespace zuvo::app::assembly
