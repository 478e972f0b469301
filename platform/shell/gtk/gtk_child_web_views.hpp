#pragma once

#include <memory>

#include "platform/shell/child_web_view.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace zuvo::platform::shell::gtk {

// Child web views over a main web view, laid out in the overlay that holds it. The overlay and the
// main view must outlive the host; a view still open when they go is left inert.
std::unique_ptr<ChildWebViewHost> overlay_child_web_view_host(GtkWidget* overlay, WebKitWebView* main_view);

}  // namespace zuvo::platform::shell::gtk
