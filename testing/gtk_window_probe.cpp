/*
 * Looks up GTK toplevel windows by their exact title and reports their geometry, child views and
 * pixels, or asks them to close. The functions that take a title start from `window_titled` and
 * give an empty result or false when nothing matches. They call GTK directly without any locking,
 * so they belong on the thread that runs GTK.
 */
#include "testing/gtk_window_probe.hpp"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

namespace zuvo::testing {
namespace {

// If several windows share the title, the last in GTK's list wins. The list belongs to the caller
// but its windows do not, so only the list is freed and the result is a borrowed pointer.
GtkWindow* window_titled(std::string_view title) {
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

}  // namespace

std::optional<GtkWindowFacts> gtk_window_facts(std::string_view title) {
    GtkWindow* window = window_titled(title);
    if (window == nullptr) {
        return std::nullopt;
    }
    GtkWindowFacts facts;
    facts.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    gtk_window_get_position(window, &facts.x, &facts.y);
    gtk_window_get_size(window, &facts.width, &facts.height);
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // There is no native window before the widget is realized, and under another backend it is not
    // an X11 one. The minimum size then keeps its initial value.
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
        XSizeHints hints{};
        long supplied = 0;
        // Reads the hints back from the X server, where a window manager finds them. The minimum
        // fields mean something only when PMinSize is set.
        if (XGetWMNormalHints(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), &hints, &supplied) != 0 &&
            (hints.flags & PMinSize) != 0) {
            facts.minimum_width = hints.min_width;
            facts.minimum_height = hints.min_height;
        }
    }
    GdkScreen* screen = gtk_window_get_screen(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_screen_get_display(screen));
    // A display may have no primary monitor; the first one then stands in.
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(gdk_screen_get_display(screen), 0);
    }
    if (monitor != nullptr) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        facts.screen_width = area.width;
        facts.screen_height = area.height;
    }
    return facts;
}

std::optional<unsigned long> gtk_window_x_id(std::string_view title) {
    GtkWindow* window = window_titled(title);
    GdkWindow* native = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (native == nullptr || !GDK_IS_X11_WINDOW(native)) {
        return std::nullopt;
    }
    // Waits until the server has handled all requests sent so far, so that another X connection
    // can use the id. False keeps pending events in the queue.
    XSync(GDK_WINDOW_XDISPLAY(native), False);
    return GDK_WINDOW_XID(native);
}

bool press_gtk_close_button(std::string_view title) {
    GtkWindow* window = window_titled(title);
    if (window == nullptr) {
        return false;
    }
    // The delete event is sent later from the main loop, as if the close button had been pressed.
    // True therefore means that the window was found, not that it has closed.
    gtk_window_close(window);
    return true;
}

std::vector<ChildViewFacts> child_view_facts(std::string_view title) {
    std::vector<ChildViewFacts> facts;
    GtkWindow* window = window_titled(title);
    if (window == nullptr) {
        return facts;
    }
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
    if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) {
        return facts;
    }
    // The overlay's own child also appears in the container's list, so it is remembered here and
    // skipped below.
    GtkWidget* main_view = gtk_bin_get_child(GTK_BIN(overlay));
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* item = children; item != nullptr; item = item->next) {
        GtkWidget* child = GTK_WIDGET(item->data);
        if (child == main_view) {
            continue;
        }
        ChildViewFacts fact;
        fact.visible = gtk_widget_get_visible(child);
        // What the view was given to draw in, not what it asked for.
        gtk_widget_translate_coordinates(child, overlay, 0, 0, &fact.x, &fact.y);
        fact.width = gtk_widget_get_allocated_width(child);
        fact.height = gtk_widget_get_allocated_height(child);
        facts.push_back(fact);
    }
    g_list_free(children);
    return facts;
}

bool save_gtk_window_screenshot(std::string_view title, const std::filesystem::path& png) {
    GtkWindow* window = window_titled(title);
    GdkWindow* native = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (native == nullptr) {
        return false;
    }
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(native, 0, 0, gdk_window_get_width(native), gdk_window_get_height(native));
    // The picture is a new reference owned here, released after saving whether or not the save
    // succeeded.
    if (picture == nullptr) {
        return false;
    }
    const bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(picture);
    return saved;
}

int toplevel_window_count() {
    GList* windows = gtk_window_list_toplevels();
    int count = 0;
    for (GList* item = windows; item != nullptr; item = item->next) {
        // GTK's list includes hidden toplevels, which are not counted.
        count += gtk_widget_get_visible(GTK_WIDGET(item->data)) ? 1 : 0;
    }
    g_list_free(windows);
    return count;
}

}  // namespace zuvo::testing
