/*
 * Reads back from the live widgets how views were laid over a window found by its title. It
 * expects the window's child to be a GtkOverlay whose own child is the main view, and reports the
 * overlay's other children. The lists that GTK returns are freed here, but the widgets in them are
 * not owned.
 */
#include "testing/child_view_probe.hpp"

#include <gtk/gtk.h>

#include <string>

namespace zuvo::testing {
namespace {

GtkWindow* toplevel_with_title(std::string_view title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
        // Windows without a title are passed over; if several share the title, the last in the
        // list is used.
        if (text != nullptr && title == text) {
            found = GTK_WINDOW(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

}  // namespace

std::vector<ChildViewFacts> child_view_facts(std::string_view title) {
    std::vector<ChildViewFacts> facts;
    GtkWindow* window = toplevel_with_title(title);
    if (window == nullptr) {
        return facts;
    }
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
    if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) {
        return facts;
    }
    GtkWidget* main_view = gtk_bin_get_child(GTK_BIN(overlay));
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* item = children; item != nullptr; item = item->next) {
        GtkWidget* child = GTK_WIDGET(item->data);
        if (child == main_view) {
            continue;
        }
        ChildViewFacts fact;
        fact.visible = gtk_widget_get_visible(child);
        // Position comes from the margins and size from the size request, not from the allocation,
        // so a hidden view reports its placement too.
        fact.x = gtk_widget_get_margin_start(child);
        fact.y = gtk_widget_get_margin_top(child);
        gtk_widget_get_size_request(child, &fact.width, &fact.height);
        facts.push_back(fact);
    }
    g_list_free(children);
    return facts;
}

// GTK's list includes hidden top-levels, which are left out: three windows with one hidden give 2.
int toplevel_window_count() {
    GList* windows = gtk_window_list_toplevels();
    int count = 0;
    for (GList* item = windows; item != nullptr; item = item->next) {
        count += gtk_widget_get_visible(GTK_WIDGET(item->data)) ? 1 : 0;
    }
    g_list_free(windows);
    return count;
}

}  // namespace zuvo::testing
