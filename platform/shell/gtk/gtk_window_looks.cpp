/*
 * Clears a window's and its web view's background, and changes the web view's zoom on Control
 * keys. The key handler keeps no state: it reads the current level from the view at each press and
 * writes the new one back.
 */
#include "platform/shell/gtk/gtk_window_looks.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace zuvo::platform::shell::gtk {
namespace {

constexpr double zoom_step = 1.1;
constexpr double least_zoom = 0.3;
constexpr double most_zoom = 5.0;

// TRUE ends the key press here, so the page does not see it; FALSE lets it go on to the page.
gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    if ((event->state & GDK_CONTROL_MASK) == 0) {
        return FALSE;
    }
    auto* web_view = WEBKIT_WEB_VIEW(data);
    const double level = webkit_web_view_get_zoom_level(web_view);
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            // From 1.0 two presses give 1.1 and then 1.21; from 4.8 the step would give 5.28 and
            // is held at 5.0.
            webkit_web_view_set_zoom_level(web_view, std::min(level * zoom_step, most_zoom));
            return TRUE;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            webkit_web_view_set_zoom_level(web_view, std::max(level / zoom_step, least_zoom));
            return TRUE;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            webkit_web_view_set_zoom_level(web_view, 1.0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void make_window_transparent(GtkWidget* window, WebKitWebView* web_view) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view, &clear);
}

void enable_zoom_hotkeys(GtkWidget* window, WebKitWebView* web_view) {
    // The handler gets the bare pointer, so the web view must live as long as the window can
    // receive keys.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_zoom_key), web_view);
}

}  // namespace zuvo::platform::shell::gtk
