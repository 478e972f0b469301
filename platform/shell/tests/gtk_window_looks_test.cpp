// A transparent main window with zoom keys: an RGBA visual where the screen offers one, a web
// view without a background, and the keys that zoom the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/shell/gtk/gtk_window_shell.hpp"

namespace zuvo::platform::shell::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* looks_title = "window looks probe";

// When several windows share the title, the last one in the list wins; the pointer is borrowed,
// and null when none fits.
GtkWidget* looks_window() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
        if (text != nullptr && std::string_view(text) == looks_title) {
            found = GTK_WIDGET(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

// Sends a made-up key press straight to the window and reads the zoom level right after, so the
// zoom must have changed by the time gtk_widget_event returns.
double zoom_after_key(GtkWidget* window, WebKitWebView* view, guint keyval, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the window would lose one that belongs to somebody else.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.state = state;
    gtk_widget_event(window, event);
    gdk_event_free(event);
    return webkit_web_view_get_zoom_level(view);
}

TEST(GtkWindowLooks, ATransparentWindowShowsThroughAndItsKeysZoomThePage) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display; scripts/test provides one";
    }
    GtkShellSettings settings;
    settings.main_window.title = looks_title;
    settings.main_window.behaviour.transparent = true;
    settings.main_window.behaviour.zoom_hotkeys = true;
    settings.serve_local = [](std::string_view) -> std::optional<LocalResponse> {
        return LocalResponse{200, "text/html", {}, {'o', 'k'}};
    };
    GtkWindowShell* shell = nullptr;
    bool rgba_where_offered = false;
    // Starts as opaque white, so an alpha of 0 at the end can only come from the web view.
    GdkRGBA background{1, 1, 1, 1};
    std::vector<double> zooms;
    settings.on_ready = [&] {
        GtkWidget* window = looks_window();
        ASSERT_NE(window, nullptr);
        GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
        // A screen without an RGBA visual passes, as there is nothing to choose.
        rgba_where_offered = rgba == nullptr || gtk_widget_get_visual(window) == rgba;
        // The web view sits two levels down: the window's child is itself a container, and the
        // view is that one's child.
        auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(window)))));
        webkit_web_view_get_background_color(view, &background);
        // The four presses act on one view in turn, so each starts from the zoom the last one
        // left: Ctrl+plus raises it, plus alone leaves it, Ctrl+0 brings it back to 1.0, and
        // Ctrl+minus then goes below 1.0.
        zooms.push_back(zoom_after_key(window, view, GDK_KEY_plus, GDK_CONTROL_MASK));
        zooms.push_back(zoom_after_key(window, view, GDK_KEY_plus, GdkModifierType{}));
        zooms.push_back(zoom_after_key(window, view, GDK_KEY_0, GDK_CONTROL_MASK));
        zooms.push_back(zoom_after_key(window, view, GDK_KEY_minus, GDK_CONTROL_MASK));
        shell->request_exit(LoopEnd::Quit, 0);
    };
    auto created = GtkWindowShell::create(std::move(settings));
    ASSERT_TRUE(created.has_value()) << created.error();
    shell = created->get();
    std::promise<void> finished;
    std::thread deadline([&shell, ended = finished.get_future()] {
        if (ended.wait_for(30s) == std::future_status::timeout) {
            shell->request_exit(LoopEnd::Quit, 124);
        }
    });
    EXPECT_EQ(shell->run([](IpcCall call) { call.take_answer().succeed(nullptr); }), 0);
    finished.set_value();
    deadline.join();
    EXPECT_TRUE(rgba_where_offered);
    EXPECT_EQ(background.alpha, 0);
    // Stops before the indexing below if on_ready broke off early and left zooms short.
    ASSERT_EQ(zooms.size(), 4U);
    EXPECT_GT(zooms[0], 1.0);
    EXPECT_EQ(zooms[1], zooms[0]);
    EXPECT_EQ(zooms[2], 1.0);
    EXPECT_LT(zooms[3], 1.0);
}

}  // namespace
}  // namespace zuvo::platform::shell::gtk
