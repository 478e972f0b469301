// The main window's events reach the browser sessions through the wired stop steps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/assembly/service_wiring.hpp"
#include "app/browser/browser_sessions.hpp"
#include "app/startup/run_events.hpp"
#include "testing/child_view_stand_in.hpp"

namespace zuvo::app::assembly {
namespace {

namespace shell = platform::shell;

class HostShell final : public shell::WindowShell {
public:
    int run(shell::IpcHandler) override { return 0; }
    void post_to_main_thread(std::function<void()> work) override { work(); }
    std::optional<shell::WindowDescription> find_window(std::string_view) const override {
        return std::nullopt;
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(shell::IpcCall, std::vector<nlohmann::json>) override {}
    void request_exit(shell::LoopEnd, int) override {}
    shell::ChildWebViewHost* main_web_view_host() override { return &host; }
    testing::StandInChildViewHost host;
};

enum class Outcome { Hidden, Untouched, Closed };

TEST(BrowserHooks, EachMainWindowEventAndTheMainPageLoadReachTheOpenViews) {
    using startup::WindowEvent;
    struct Case {
        const char* name;
        std::function<void(const startup::ServiceStops&)> step;
        Outcome outcome;
        // A load of the main page counts as a new host document, which refuses attaches begun before.
        std::uint64_t generation;
    };
    const auto event = [](WindowEvent happened) {
        return [happened](const startup::ServiceStops& stops) { stops.browser_main_window_event(happened); };
    };
    const std::vector<Case> cases = {
        {"resized", event(WindowEvent::Resized), Outcome::Hidden, 0},
        {"scale factor", event(WindowEvent::ScaleFactorChanged), Outcome::Hidden, 0},
        {"moved", event(WindowEvent::Moved), Outcome::Untouched, 0},
        {"focus", event(WindowEvent::FocusChanged), Outcome::Untouched, 0},
        {"close requested", event(WindowEvent::CloseRequested), Outcome::Closed, 0},
        {"destroyed", event(WindowEvent::Destroyed), Outcome::Closed, 0},
        {"main page load", [](const startup::ServiceStops& stops) { stops.browser_main_page_load(); },
         Outcome::Closed, 1},
        {"exit", [](const startup::ServiceStops& stops) { stops.close_browser_views(); }, Outcome::Closed, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto states = std::make_shared<dispatch::ManagedStates>();
        const auto browser = std::make_shared<browser::BrowserSessions>(std::nullopt);
        states->manage(browser);
        HostShell window;
        ASSERT_TRUE(
            browser->open_session(0, window, {"https://example.com/", {0, 0, 100, 100}, std::nullopt}));
        ASSERT_EQ(window.host.logs.size(), 1u);
        const testing::ChildViewLog& view = *window.host.logs.front();
        const int hides_before = view.hides;

        each.step(wire_service_stops(states));
        EXPECT_EQ(view.closed, each.outcome == Outcome::Closed);
        EXPECT_EQ(view.hides > hides_before, each.outcome == Outcome::Hidden);
        EXPECT_EQ(browser->session_count(), each.outcome == Outcome::Closed ? 0u : 1u);
        EXPECT_EQ(browser->generation(), each.generation);
    }
}

}  // namespace
}  // namespace zuvo::app::assembly
