// The huddle window as the GTK shell makes it under Xvfb: its title, sizes and place, hidden or
// shown, the discussion pane's widths and what the close button does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/huddle_window/huddle_window.hpp"
#include "app/huddle_window/huddle_window_commands.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"
#include "testing/gtk_window_probe.hpp"
#include "testing/recording_shell.hpp"

namespace zuvo::app::huddle_window::window_gtk {
namespace {

using namespace std::chrono_literals;
using dispatch::DispatcherCommand;
using dispatch::Execution;
using nlohmann::json;
using testing::GtkWindowFacts;

// `view_of` puts this id in the views and `message` puts it in the expected events, so both sides
// of a comparison name the same huddle.
const std::string huddle_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
// The probe finds the window by this text, not by the view's own "Design". If the window bore
// another title, `facts_when` would end with no facts and `ASSERT_TRUE(hidden)` would fail.
const std::string title = "Huddle \u2014 Zuvo";

constexpr std::array window_commands = std::to_array<DispatcherCommand>({
    {"huddle_window_open", Execution::Asynchronous, nullptr, &huddle_window_open},
    {"huddle_window_update", Execution::Synchronous, &huddle_window_update},
});

// Without `with_discussion` both discussion keys are left out, not set to null or false. The test
// relies on such a view to close the pane: after one, the window is expected to go from 880 back
// to 520.
json view_of(const std::string& phase, bool with_discussion = false) {
    json view{{"id", huddle_id},
              {"title", "Design"},
              {"phase", phase},
              {"muted", false},
              {"level", 0},
              {"dark", false},
              {"participants", json::array()}};
    if (with_discussion) {
        view["discussionOpen"] = true;
        view["discussion"] = {{"version", 1},     {"historyLimited", false}, {"status", "ready"},
                              {"writable", true}, {"sending", false},        {"sent", 0},
                              {"hasMore", false}, {"rows", json::array()}};
    }
    return view;
}

json message(const std::string& action) {
    return {{"id", huddle_id}, {"action", action}, {"text", nullptr}};
}

// Drives the shell from a thread of its own: each step runs on the main thread and is waited for.
class GtkDriver {
public:
    explicit GtkDriver(platform::shell::gtk::GtkWindowShell& shell) : m_shell(shell) {}

    // Must be called from a thread other than the main one: `get()` blocks until the main loop has
    // run the posted step, so a call from the main thread would wait for itself. The promise sits
    // in a `shared_ptr` because a `std::promise` cannot be copied, and capturing it directly would
    // make the lambda move-only.
    template <typename Result>
    Result on_main(std::function<Result()> work) {
        auto done = std::make_shared<std::promise<Result>>();
        auto result = done->get_future();
        m_shell.post_to_main_thread([work = std::move(work), done] { done->set_value(work()); });
        return result.get();
    }

    // Polls the window's facts on the main thread until they satisfy `wanted`, up to 10 s.
    std::optional<GtkWindowFacts> facts_when(const std::function<bool(const GtkWindowFacts&)>& wanted) {
        std::optional<GtkWindowFacts> facts;
        for (int attempt = 0; attempt < 500; ++attempt) {
            facts = on_main<std::optional<GtkWindowFacts>>([] { return testing::gtk_window_facts(title); });
            if (facts && wanted(*facts)) {
                return facts;
            }
            std::this_thread::sleep_for(20ms);
        }
        // When time runs out this gives the last facts read, even though they did not satisfy
        // `wanted`, so the later expectations can print the real sizes. It is empty if the last
        // probe found no window.
        return facts;
    }

private:
    platform::shell::gtk::GtkWindowShell& m_shell;
};

TEST(HuddleWindowGtk, TheWindowIsMadeSizedAndClosedAsTheHuddleNeeds) {
    // Checked before the shell is created, since GTK cannot open a window without a display and
    // the test would otherwise fail instead of being skipped.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display; scripts/test provides one";
    }
    platform::shell::gtk::GtkShellSettings settings;
    settings.main_window.title = "main";
    settings.serve_local = [](std::string_view) -> std::optional<platform::shell::gtk::LocalResponse> {
        return platform::shell::gtk::LocalResponse{200, "text/html", {}, {'o', 'k'}};
    };
    auto created = platform::shell::gtk::GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    platform::shell::gtk::GtkWindowShell& shell = **created;
    auto states = std::make_shared<dispatch::ManagedStates>();
    states->manage(std::make_shared<HuddleWindow>());
    states->manage(std::make_shared<relay::huddle::Huddles>());
    platform::Runtime runtime{{.asynchronous = 1, .blocking = 1}};
    dispatch::CommandDispatcher dispatcher(window_commands, states, shell,
                                           {runtime.executor(), runtime.blocking_pool().get_executor()}, {});
    auto page = std::make_shared<testing::RecordingPage>();
    GtkDriver driver(shell);
    std::uint64_t next_callback = 1;
    // Makes one command call and waits for its answer, up to 1000 waits of 10 ms, about 10 s. A
    // new answer is noticed by the count growing past `before`, and the last one is taken, so
    // calls must be made one at a time. `next_callback` is raised on the main thread, but
    // `on_main` waits for that step, so two steps cannot race for it.
    const auto call = [&](const std::string& command, const json& payload) {
        const std::size_t before = page->answers().size();
        driver.on_main<bool>([&] {
            auto ipc = testing::make_call(command, payload, page);
            ipc.message.callback = next_callback++;
            return dispatcher.route_invoke(ipc);
        });
        for (int attempt = 0; attempt < 1000 && page->answers().size() == before; ++attempt) {
            std::this_thread::sleep_for(10ms);
        }
        const auto answers = page->answers();
        return answers.size() > before ? answers.back().value : json("no answer");
    };
    // Gives the whole record of a channel, not just what is new since the last read, and returns
    // as soon as that record holds something, after 100 waits of 20 ms at most. A second read of
    // channel 7 therefore begins with the "minimize" that the first one already gave.
    const auto events_on = [&](platform::shell::ChannelId channel) {
        std::vector<json> events;
        for (int attempt = 0; attempt < 100; ++attempt) {
            events.clear();
            for (const auto& [id, event] : page->channel_events()) {
                if (id == channel) {
                    events.push_back(event);
                }
            }
            if (!events.empty()) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return events;
    };

    std::optional<GtkWindowFacts> hidden;
    std::optional<GtkWindowFacts> shown;
    std::optional<GtkWindowFacts> widened;
    std::optional<GtkWindowFacts> narrowed;
    std::optional<GtkWindowFacts> from_600;
    std::optional<GtkWindowFacts> minimized;
    bool gone = false;
    std::vector<json> minimize_events;
    std::vector<json> first_closed;
    std::vector<json> second_closed;
    // The steps need their own thread because `shell.run` below keeps the test's thread busy as
    // the main loop. They store what they see in the variables above, and the test reads those
    // after `join`, so no lock is needed.
    std::thread steps([&] {
        EXPECT_EQ(call("huddle_window_open",
                       {{"view", view_of("incoming")}, {"actions", {{"channel", 5u}}}, {"visible", false}}),
                  json(nullptr));
        // Accepts the first facts found, because the point is to catch the window as it was made,
        // before the second open shows it.
        hidden = driver.facts_when([](const GtkWindowFacts&) { return true; });
        // Opens the same huddle again, now without "visible", which is expected to show the
        // window. Channel 7 joins channel 5 and does not replace it: both are expected to hear
        // "closed" at the end.
        EXPECT_EQ(call("huddle_window_open", {{"view", view_of("incoming")}, {"actions", {{"channel", 7u}}}}),
                  json(nullptr));
        // Being visible is not enough here: the minimum size is asserted later, so the poll goes
        // on until the window reports one above zero.
        shown = driver.facts_when(
            [](const GtkWindowFacts& facts) { return facts.visible && facts.minimum_width > 0; });
        EXPECT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("connected", true)}}),
                  json(nullptr));
        // The pane adds 360 to both widths: 520 + 360 = 880 for the window and 360 + 360 = 720 for
        // its minimum. The minimum height stays 400.
        widened = driver.facts_when([](const GtkWindowFacts& facts) { return facts.width == 880; });
        EXPECT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("connected")}}),
                  json(nullptr));
        narrowed = driver.facts_when([](const GtkWindowFacts& facts) { return facts.width == 520; });
        EXPECT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("connected", true)}}),
                  json(nullptr));
        driver.facts_when([](const GtkWindowFacts& facts) { return facts.width == 880; });
        // Sets up the case where closing the pane cannot simply take its width off again: 600 -
        // 360 = 240 is below the minimum of 360, so 360 is the width expected next. The wait for
        // 600 comes first, or the update could still start from 880.
        driver.on_main<bool>([&] { return shell.set_window_inner_size("huddle", {600, 560}).has_value(); });
        driver.facts_when([](const GtkWindowFacts& facts) { return facts.width == 600; });
        EXPECT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("connected")}}),
                  json(nullptr));
        from_600 = driver.facts_when([](const GtkWindowFacts& facts) { return facts.width == 360; });

        // Connected: the close button keeps the window, hidden, and reports "minimize".
        driver.on_main<bool>([] { return testing::press_gtk_close_button(title); });
        minimized = driver.facts_when([](const GtkWindowFacts& facts) { return !facts.visible; });
        minimize_events = events_on(7);
        // Leaving: the close button closes it, and each open's channel hears "closed".
        EXPECT_EQ(call("huddle_window_update", {{"id", huddle_id}, {"view", view_of("leaving")}}),
                  json(nullptr));
        // The earlier close left the window hidden, so it is shown again before its button is
        // pressed. Both happen in one main-thread step, with no other posted step between them.
        driver.on_main<bool>([&] {
            static_cast<void>(shell.show_window("huddle"));
            return testing::press_gtk_close_button(title);
        });
        // Closing may finish after the button press has returned, so the shell is asked up to 500
        // times, 10 ms apart, until it no longer knows the label. The "closed" events are read
        // after that.
        for (int attempt = 0; attempt < 500 && !gone; ++attempt) {
            gone = !driver.on_main<bool>([&] { return shell.find_window("huddle").has_value(); });
            std::this_thread::sleep_for(10ms);
        }
        first_closed = events_on(5);
        second_closed = events_on(7);
        // Has to be the last step: it ends the main loop, and a later `on_main` would wait for a
        // loop that no longer runs.
        shell.request_exit(platform::shell::LoopEnd::Quit, 0);
    });
    // Blocks this thread until the steps request the exit, and the 0 expected here is the code
    // passed to `request_exit`. Calls that the window's own page makes are answered with null, so
    // the page is not left waiting.
    EXPECT_EQ(shell.run([](platform::shell::IpcCall call) { call.take_answer().succeed(nullptr); }), 0);
    steps.join();

    // The optionals are asserted before they are read, since dereferencing an empty one is
    // undefined. Asserting here, after `join`, also lets a failure return from the test without
    // leaving a running thread behind.
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 520);
    EXPECT_EQ(shown->height, 560);
    EXPECT_EQ(shown->minimum_width, 360);
    EXPECT_EQ(shown->minimum_height, 400);
    // Centred means half of the free space on either side. On a screen 1280 wide that is (1280 -
    // 520) / 2 = 380, and a place from 340 to 420 passes. The vertical tolerance is wider, 60
    // instead of 40.
    EXPECT_NEAR(shown->x, (shown->screen_width - 520) / 2, 40);
    EXPECT_NEAR(shown->y, (shown->screen_height - 560) / 2, 60);
    ASSERT_TRUE(widened);
    EXPECT_EQ(widened->width, 880);
    EXPECT_EQ(widened->minimum_width, 720);
    EXPECT_EQ(widened->minimum_height, 400);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->width, 520);
    EXPECT_EQ(narrowed->minimum_width, 360);
    ASSERT_TRUE(from_600);
    EXPECT_EQ(from_600->width, 360);
    ASSERT_TRUE(minimized);
    EXPECT_FALSE(minimized->visible);
    EXPECT_EQ(minimize_events, std::vector<json>{message("minimize")});
    EXPECT_TRUE(gone);
    EXPECT_EQ(first_closed, std::vector<json>{message("closed")});
    // Channel 7 was the newest open when the close button hid the window, so it alone is expected
    // to have "minimize" before "closed". Channel 5 is expected to hold just "closed".
    EXPECT_EQ(second_closed, (std::vector<json>{message("minimize"), message("closed")}));
}

}  // namespace
}  // namespace zuvo::app::huddle_window::window_gtk
