/*
 * Shows a modal GTK error box and blocks in a nested loop until it is dismissed.
 */
#include "platform/shell/gtk/standalone_error_dialog.hpp"

#include <gtk/gtk.h>

#include <string>

namespace zuvo::platform::shell::gtk {

void show_standalone_error_dialog(std::string_view title, std::string_view message) {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return;
    }
    const std::string title_text(title);
    const std::string message_text(message);
    // Passing the message through "%s" keeps a percent sign in it from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", message_text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title_text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Without this the closed dialog could stay on screen, since no main loop need follow.
    while (gtk_events_pending() != FALSE) {
        gtk_main_iteration();
    }
}

}  // namespace zuvo::platform::shell::gtk
