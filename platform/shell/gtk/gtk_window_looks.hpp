#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace zuvo::platform::shell::gtk {

// Lets what the page leaves unpainted show what lies behind the window: an RGBA visual where the
// screen has one, and a web view without a background of its own. Before the window is realized.
void make_window_transparent(GtkWidget* window, WebKitWebView* web_view);

// Control with "+" or "=", "-" and "0" zoom the page in, out and back to its own size, on the
// main keyboard and the keypad.
void enable_zoom_hotkeys(GtkWidget* window, WebKitWebView* web_view);

}  // namespace zuvo::platform::shell::gtk
