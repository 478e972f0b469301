// The GTK shell applies every main-window setting it is given and tells moves from resizes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/gtk/gtk_window_shell.hpp"

namespace zuvo::platform::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Gives back a borrowed pointer, or null when no window has the title; with several, the last in
// the list wins. The list belongs to the caller and is freed, the windows in it do not. A window
// may have no title, hence the null check.
GtkWindow* toplevel_titled(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
        if (text != nullptr && title == text) {
            found = GTK_WINDOW(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

// The callbacks record what they see, and most checks follow after run returns. The first Resized
// event starts the move, and 800 ms after it a helper thread ends the loop, which leaves time for
// the events of the move to arrive.
TEST(GtkMainWindow, AppliesItsSettingsAndReportsMovesApartFromResizes) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display; scripts/test provides one";
    }
    GtkShellSettings settings;
    settings.main_window.title = "main window settings probe";
    settings.main_window.behaviour.resizable = false;
    settings.main_window.behaviour.closable = false;
    settings.main_window.behaviour.focusable = false;
    settings.main_window.behaviour.skip_taskbar = true;
    settings.main_window.behaviour.always_on_top = true;
    settings.main_window.icon = image::RgbaImage{1, 1, {255, 0, 0, 255}};
    settings.serve_local = [](std::string_view) -> std::optional<LocalResponse> {
        return LocalResponse{200, "text/html", {}, {'o', 'k'}};
    };
    GtkWindowShell* shell = nullptr;
    std::thread ender;
    bool moving = false;
    std::vector<WindowEvent> after_move;
    // Once the window has its first size, it is moved, and nothing but a move may follow.
    settings.on_window_event = [&](std::string_view, WindowEvent event) {
        // Set by the first Resized event; from then on events are collected, so a second Resized
        // shows up in after_move instead of starting another move.
        if (moving) {
            after_move.push_back(event);
            return;
        }
        if (event != WindowEvent::Resized) {
            return;
        }
        moving = true;
        shell->post_to_main_thread([&] {
            ASSERT_TRUE(shell->set_outer_position("main", {37, 41}));
            ender = std::thread([&] {
                std::this_thread::sleep_for(800ms);
                shell->request_exit(LoopEnd::Quit, 0);
            });
        });
    };
    // Each flag starts at the opposite of its expected value, so the checks fail if on_ready never
    // runs.
    bool resizable = true;
    bool deletable = true;
    bool accepts_focus = true;
    bool skips_taskbar = false;
    bool has_icon = false;
    settings.on_ready = [&] {
        GtkWindow* window = toplevel_titled("main window settings probe");
        ASSERT_NE(window, nullptr);
        resizable = gtk_window_get_resizable(window);
        deletable = gtk_window_get_deletable(window);
        accepts_focus = gtk_window_get_accept_focus(window);
        skips_taskbar = gtk_window_get_skip_taskbar_hint(window);
        has_icon = gtk_window_get_icon(window) != nullptr;
    };
    auto created = GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    // The callbacks hold shell by reference, so it must be set before run starts to call them.
    shell = created->get();
    // Ends the test even when the window never becomes ready.
    std::promise<void> finished;
    // Exit code 124 fails the check for 0 on run, so a timeout counts as a failure.
    std::thread deadline([&shell, ended = finished.get_future()] {
        if (ended.wait_for(30s) == std::future_status::timeout) {
            shell->request_exit(LoopEnd::Quit, 124);
        }
    });
    EXPECT_EQ(shell->run([](IpcCall call) { call.take_answer().succeed(nullptr); }), 0);
    // Wakes the deadline thread at once; without it the join would last until the 30 seconds are
    // over.
    finished.set_value();
    deadline.join();
    // ender is started only after a first size was reported, and joining a thread that was never
    // started throws.
    if (ender.joinable()) {
        ender.join();
    }
    EXPECT_FALSE(resizable);
    EXPECT_FALSE(deletable);
    EXPECT_FALSE(accepts_focus);
    EXPECT_TRUE(skips_taskbar);
    EXPECT_TRUE(has_icon);
    EXPECT_NE(std::find(after_move.begin(), after_move.end(), WindowEvent::Moved), after_move.end());
    EXPECT_EQ(std::find(after_move.begin(), after_move.end(), WindowEvent::Resized), after_move.end());
}

}  // namespace
}  // namespace zuvo::platform::shell::gtk
