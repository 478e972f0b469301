/*
 * Checks which services are stopped, and in what order, when the application exits, its main page
 * reloads or its main window gets an event. recording_stops() fills the table of stop functions
 * with ones that log their name, so a test can compare the log with the expected sequence. The
 * paths that end the process run in a child process and are judged by exit status and stderr. The
 * last part checks that bringing the main window forward stops at the first request that fails.
 */
#include "app/startup/run_events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace zuvo::app::startup {
namespace {

using ::testing::ElementsAre;
using Steps = std::vector<std::string>;

// Every stop step records its name, the browser's window step with the event.
ServiceStops recording_stops(Steps& steps) {
    // Each recorder keeps its own copy of the name but only a reference to steps, so steps must
    // outlive the RunEvents built from it.
    auto record = [&steps](std::string name) { return [&steps, name] { steps.push_back(name); }; };
    return ServiceStops{
        .clear_uploads = record("uploads"),
        .shut_down_image_clipboard = record("clipboard"),
        .kill_host_processes = record("processes"),
        .close_host_mcp_servers = record("mcp"),
        .close_browser_views = record("browser views"),
        .close_terminals =
            [&steps] {
                steps.push_back("terminals");
                return std::expected<void, std::string>{};
            },
        .cancel_pairing = record("pairing"),
        .cancel_huddle = record("huddle"),
        .release_app_agents = record("agents"),
        .close_plugin_frames = record("frames"),
        .browser_main_page_load = record("browser page load"),
        .browser_main_window_event =
            [&steps](WindowEvent event) { steps.push_back("browser event " + std::to_string(int(event))); },
    };
}

// The list stops at terminals: pairing, huddle, agents and frames are not part of exit cleanup,
// though all of them are set here.
TEST(RunEvents, ExitCleanupStopsServicesInOrderOnTheExitEventOnly) {
    Steps steps;
    const RunEvents events(recording_stops(steps));
    events.on_run_event(RunEvent::Ready);
    events.on_run_event(RunEvent::ExitRequested);
    EXPECT_TRUE(steps.empty());
    events.on_run_event(RunEvent::Exit);
    EXPECT_THAT(steps, ElementsAre("uploads", "clipboard", "processes", "mcp", "browser views", "terminals"));
}

// Only the Started event of the exact label counts; mainx would slip through a prefix match.
// Unlike at exit, terminals, browser views and the clipboard are left alone.
TEST(RunEvents, MainPageLoadStopsWhatThePageStarted) {
    Steps steps;
    const RunEvents events(recording_stops(steps));
    events.on_page_load("main", PageLoadEvent::Finished);
    events.on_page_load("browser-1", PageLoadEvent::Started);
    events.on_page_load("mainx", PageLoadEvent::Started);
    EXPECT_TRUE(steps.empty());
    events.on_page_load("main", PageLoadEvent::Started);
    EXPECT_THAT(steps, ElementsAre("pairing", "uploads", "huddle", "processes", "mcp", "agents", "frames",
                                   "browser page load"));
}

// The digits are the enum's integer values, 0 for CloseRequested up to 4 for Moved, so reordering
// WindowEvent breaks these expectations.
TEST(RunEvents, MainWindowEventsFollowTheirTable) {
    const struct {
        WindowEvent event;
        Steps expected;
    } cases[] = {
        {WindowEvent::CloseRequested, {"pairing", "browser event 0"}},
        {WindowEvent::Destroyed, {"pairing", "uploads", "huddle", "browser event 1"}},
        {WindowEvent::Resized, {"browser event 2"}},
        {WindowEvent::ScaleFactorChanged, {"browser event 3"}},
        {WindowEvent::Moved, {"browser event 4"}},
    };
    for (const auto& item : cases) {
        Steps steps;
        const RunEvents events(recording_stops(steps));
        events.on_window_event("huddle", item.event);
        EXPECT_TRUE(steps.empty());
        events.on_window_event("main", item.event);
        EXPECT_EQ(steps, item.expected) << int(item.event);
    }
}

TEST(RunEvents, AbsentServicesAreSkippedAndATerminalFailureIsOnlyReported) {
    Steps steps;
    ServiceStops stops;
    stops.shut_down_image_clipboard = [&] { steps.push_back("clipboard"); };
    stops.close_terminals = [] {
        return std::expected<void, std::string>(std::unexpected("Terminal registry unavailable"));
    };
    const RunEvents events(std::move(stops));
    ::testing::internal::CaptureStderr();
    // Both stops that are set belong to exit cleanup alone, so the later page load and window
    // event must add neither a log entry nor a second error line.
    events.exit_cleanup();
    events.on_page_load("main", PageLoadEvent::Started);
    events.on_window_event("main", WindowEvent::Destroyed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Terminal shutdown failed: Terminal registry unavailable\n");
    EXPECT_THAT(steps, ElementsAre("clipboard"));
}

// The child's memory is lost to the parent, so the steps write to stderr instead of a list. The
// anchored pattern fixes the order, cleanup, then message, then dialog, and lets each appear once.
TEST(RunEventsDeathTest, ForcedQuitForSignOutCleansUpOnceThenEndsWithStatusOne) {
    const auto quit = [] {
        ServiceStops stops;
        stops.clear_uploads = [] { std::cerr << "[uploads cleared]"; };
        const RunEvents events(std::move(stops));
        events.quit_for_sign_out([](std::string_view title, std::string_view message) {
            std::cerr << "[dialog " << title << ": " << message << "]";
        });
    };
    EXPECT_EXIT(
        quit(), ::testing::ExitedWithCode(1),
        "^\\[uploads cleared\\]zuvo: Zuvo had to quit to sign out safely\\. Open Zuvo again to continue\\.\n"
        "\\[dialog Zuvo: Zuvo had to quit to sign out safely\\. Open Zuvo again to continue\\.\\]$");
}

// With null for the second argument only the stderr line is left, and the pattern allows nothing
// after it.
TEST(RunEventsDeathTest, FatalStartErrorWithoutADisplayStillEndsWithStatusOne) {
    EXPECT_EXIT(fatal_start_error("Something broke.", nullptr), ::testing::ExitedWithCode(1),
                "^zuvo: Something broke\\.\n$");
}

class FakeMainWindowControls final : public MainWindowControls {
public:
    explicit FakeMainWindowControls(std::string failing) : m_failing(std::move(failing)) {}
    std::expected<void, std::string> show() override { return request("show"); }
    std::expected<void, std::string> unminimize() override { return request("unminimize"); }
    std::expected<void, std::string> set_focus() override { return request("focus"); }
    Steps requests;

private:
    // Logs before failing, so the failing request is the last entry: with unminimize failing,
    // requests holds show and unminimize but not focus. A failing name that matches none of the
    // three lets them all succeed.
    std::expected<void, std::string> request(const std::string& name) {
        requests.push_back(name);
        if (name == m_failing) {
            return std::unexpected(name + " failed");
        }
        return {};
    }
    std::string m_failing;
};

TEST(FocusMainWindow, StopsAtTheFirstFailingRequest) {
    FakeMainWindowControls working("");
    EXPECT_TRUE(focus_main_window(working));
    EXPECT_THAT(working.requests, ElementsAre("show", "unminimize", "focus"));

    FakeMainWindowControls hidden("show");
    EXPECT_EQ(focus_main_window(hidden).error(), "show failed");
    EXPECT_THAT(hidden.requests, ElementsAre("show"));

    FakeMainWindowControls stuck("unminimize");
    EXPECT_EQ(focus_main_window(stuck).error(), "unminimize failed");
    EXPECT_THAT(stuck.requests, ElementsAre("show", "unminimize"));
}

}  // namespace
}  // namespace zuvo::app::startup
