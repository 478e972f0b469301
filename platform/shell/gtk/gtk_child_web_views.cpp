/*
 * Shows websites in WebKitGTK views laid over the main web view in a GtkOverlay. The host creates
 * a view, connects its signals to a shared state record and hands both to a child object that owns
 * them. Signal handlers read that record to judge navigations, redirects, downloads and
 * permissions, and pass results to the owner's callbacks, while the child's methods change the
 * record or drive the view. Handlers hold plain pointers to the record, so they must be
 * disconnected before it is freed.
 */
#include "platform/shell/gtk/gtk_child_web_views.hpp"

#include "platform/shell/gtk/load_failure_sentences.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace zuvo::platform::shell::gtk {
namespace {

// Returned by the methods that need the overlay once the window has destroyed it.
constexpr std::string_view child_view_gone_text = "The browser view is gone";

// Lets a handler that receives only the view find its record. The child's destructor clears it, so
// a later lookup gives null.
constexpr const char* child_signals_key = "zuvo-child-view-signals";
constexpr std::string_view refused_redirect_text =
    "The website tried to send you on to an address Zuvo won't open, so it stopped there.";

// What the view's signal handlers reach; it lives as long as the view's widget.
struct ChildViewSignals {
    // Handlers call these without checking them, so the owner must set each one; calling an empty
    // std::function throws.
    ChildViewEvents events;
    // Tells this view apart from the overlay's other children when a position is asked for; not an
    // owned reference.
    GtkWidget* view = nullptr;
    // Where the overlay puts the view, exactly: a size request would only be a minimum.
    GdkRectangle placed{0, 0, 1, 1};
    // Stays false until the owner asks for denial; before that, requests go on to WebKit's default
    // handling.
    bool denies_permissions = false;
    // Set once a server redirect of the current load went to a refused address; nothing of that
    // load may be shown.
    bool refused_redirect = false;
};

ChildViewSignals* signals_of(gpointer view) {
    return static_cast<ChildViewSignals*>(g_object_get_data(G_OBJECT(view), child_signals_key));
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // A response that did not come over HTTP may have no headers and is then not an attachment.
    if (headers == nullptr) {
        return false;
    }
    const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
    return disposition != nullptr && std::string_view(disposition).starts_with("attachment");
}

// The address of the page the view shows: the committed entry of its history, so that a load
// stopped on its way (a refused redirect) is not taken for the page.
std::string shown_child_address(WebKitWebView* view) {
    WebKitBackForwardListItem* current =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
    const char* uri = current != nullptr ? webkit_back_forward_list_item_get_uri(current) : nullptr;
    // Before the first page is committed there is no history entry, so the view's own address is
    // used instead.
    if (uri == nullptr) {
        uri = webkit_web_view_get_uri(view);
    }
    return uri != nullptr ? uri : "";
}

// Returning TRUE means the decision was made here; FALSE hands it to WebKit's default handler,
// which lets it go ahead.
gboolean on_child_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* signals = static_cast<ChildViewSignals*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            // A fresh navigation forgets the refusal of an earlier load. A redirect must not,
            // because it belongs to the load that may just have been refused.
            if (!webkit_navigation_action_is_redirect(action)) {
                signals->refused_redirect = false;
            }
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A request without an address is refused without asking the owner.
            if (uri == nullptr || !signals->events.allows_navigation(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Checked before the download test, so a load stopped for its redirect is not also
            // reported as a refused download.
            if (signals->refused_redirect) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (webkit_response_policy_decision_is_mime_type_supported(response_decision) &&
                !is_attachment(webkit_response_policy_decision_get_response(response_decision))) {
                return FALSE;
            }
            // What the view cannot show it would save; it saves nothing.
            webkit_policy_decision_ignore(decision);
            signals->events.download_refused();
            return TRUE;
        }
    }
    return FALSE;
}

// The engine takes the user name and password out of a redirect's address before it asks
// whether to follow, so the redirect is judged on the Location its response gave.
void on_child_request_sent(WebKitWebResource*, WebKitURIRequest*, WebKitURIResponse* redirect,
                           gpointer view) {
    ChildViewSignals* signals = signals_of(view);
    // The signal also comes for ordinary requests, which carry no redirect response.
    if (redirect == nullptr || signals == nullptr) {
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(redirect);
    const char* location = headers != nullptr ? soup_message_headers_get_one(headers, "Location") : nullptr;
    const char* base = webkit_uri_response_get_uri(redirect);
    if (location == nullptr || base == nullptr) {
        return;
    }
    // Location may be relative: "c" in a response from /a/b gives /a/c. The owner's rule needs the
    // full address, and one that cannot be resolved is refused.
    char* target = g_uri_resolve_relative(base, location, G_URI_FLAGS_NONE, nullptr);
    const bool allowed = target != nullptr && signals->events.allows_navigation(target);
    g_free(target);
    if (!allowed) {
        // Set before stopping, because the stop leads to the load-failed handler, which reads the
        // flag to choose its sentence.
        signals->refused_redirect = true;
        webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view));
    }
}

void on_child_resource(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
    // Only the page itself is followed; redirects of its images, scripts and other resources are
    // not judged here. Connecting with the view as the object ends the connection when the view
    // goes.
    if (webkit_web_view_get_main_resource(view) == resource) {
        g_signal_connect_object(resource, "sent-request", G_CALLBACK(on_child_request_sent), view,
                                GConnectFlags{});
    }
}

void on_child_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* signals = static_cast<ChildViewSignals*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string_view address = uri != nullptr ? uri : "";
    // A started load reports the address being loaded, a finished one the address of the page
    // shown. WebKit also sends the finished event after a failure, so the flag keeps a refused
    // redirect from being reported as finished.
    if (event == WEBKIT_LOAD_STARTED) {
        signals->events.load_started(address);
    } else if (event == WEBKIT_LOAD_FINISHED && !signals->refused_redirect) {
        signals->events.load_finished(shown_child_address(view));
    }
}

// No error page of the engine's stands in for a page that did not load: the pane says why in
// its own words, and an address the rule refuses leaves the view on its page.
gboolean on_child_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                              gpointer data) {
    auto* signals = static_cast<ChildViewSignals*>(data);
    const std::string_view address = uri != nullptr ? uri : "";
    // The refused redirect comes first because its stop arrives as an ordinary load error. Next,
    // an address the owner refuses is passed over silently, and so is an error for which there is
    // no sentence. TRUE on each path keeps WebKit's error page away.
    if (signals->refused_redirect) {
        signals->events.load_failed(address, refused_redirect_text);
    } else if (!address.empty() && !signals->events.allows_navigation(address)) {
        return TRUE;
    } else if (auto reason = load_failure_sentence(address, error)) {
        signals->events.load_failed(address, *reason);
    }
    return TRUE;
}

// The overlay gives each view exactly the rectangle it was placed at.
gboolean on_overlay_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto* signals = static_cast<ChildViewSignals*>(data);
    // Each child view has its own handler on the same overlay, so FALSE lets the handler of the
    // right view, or the overlay's default, answer.
    if (widget != signals->view) {
        return FALSE;
    }
    *allocation = signals->placed;
    return TRUE;
}

void on_child_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    // A page without a title is reported as an empty one.
    static_cast<ChildViewSignals*>(data)->events.title_changed(title != nullptr ? title : "");
}

gboolean on_child_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    if (!static_cast<ChildViewSignals*>(data)->denies_permissions) {
        return FALSE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
}

// Returning no widget tells WebKit that no new view is opened.
GtkWidget* on_child_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// The context belongs to one view alone, so each download it starts is that view's. A response
// ignored in the policy handler never becomes a download and is reported there instead.
void on_child_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    webkit_download_cancel(download);
    static_cast<ChildViewSignals*>(data)->events.download_refused();
}

class GtkChildWebView final : public ChildWebView {
public:
    GtkChildWebView(GtkWidget* overlay, WebKitWebView* view, std::unique_ptr<ChildViewSignals> signals)
        : m_overlay(overlay), m_view(view), m_signals(std::move(signals)) {
        // The overlay already took the floating reference, so this adds one of the child's own. It
        // keeps the view usable after the window has destroyed the overlay.
        g_object_ref_sink(m_view);
        // GLib sets m_overlay to null when the overlay goes. It keeps the address of this member,
        // so the object must stay where it is, and the destructor must withdraw the address.
        g_object_add_weak_pointer(G_OBJECT(m_overlay), reinterpret_cast<gpointer*>(&m_overlay));
    }

    ~GtkChildWebView() override {
        if (m_overlay != nullptr) {
            g_object_remove_weak_pointer(G_OBJECT(m_overlay), reinterpret_cast<gpointer*>(&m_overlay));
            g_signal_handlers_disconnect_by_data(m_overlay, m_signals.get());
            // The view may already have been taken out of the overlay; removing a widget from a
            // container that is not its parent is an error in GTK.
            if (gtk_widget_get_parent(GTK_WIDGET(m_view)) == m_overlay) {
                gtk_container_remove(GTK_CONTAINER(m_overlay), GTK_WIDGET(m_view));
            }
        }
        // No handler may reach the signals once they go, whichever of the view and the window
        // goes first.
        g_signal_handlers_disconnect_by_data(m_view, m_signals.get());
        g_object_set_data(G_OBJECT(m_view), child_signals_key, nullptr);
        // The context is reached through the view, so this has to come before the view's reference
        // is given up.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(m_view), m_signals.get());
        // The handlers are gone by now, so stopping a running load no longer calls the owner.
        webkit_web_view_stop_loading(m_view);
        gtk_widget_destroy(GTK_WIDGET(m_view));
        g_object_unref(m_view);
    }

    GtkChildWebView(const GtkChildWebView&) = delete;
    GtkChildWebView& operator=(const GtkChildWebView&) = delete;

    [[nodiscard]] std::optional<bool> private_mode() const override {
        // True for views made here, since their context is ephemeral.
        return webkit_web_view_is_ephemeral(m_view) != FALSE;
    }

    std::expected<void, std::string> deny_permission_requests() override {
        m_signals->denies_permissions = true;
        return {};
    }

    std::expected<void, std::string> place(ChildViewRectangle rectangle) override {
        if (m_overlay == nullptr) {
            return gone();
        }
        // Coordinates are rounded to whole logical pixels and sizes kept at 1 or more: a width of
        // 0.3 rounds to 0 and becomes 1, while 100.5 becomes 101.
        m_signals->placed = {static_cast<int>(std::lround(rectangle.x)),
                             static_cast<int>(std::lround(rectangle.y)),
                             std::max(1, static_cast<int>(std::lround(rectangle.width))),
                             std::max(1, static_cast<int>(std::lround(rectangle.height)))};
        // Makes the overlay lay out again and ask the position handler, which reads the rectangle
        // just stored.
        gtk_widget_queue_resize(GTK_WIDGET(m_view));
        return {};
    }

    std::expected<void, std::string> show() override {
        if (m_overlay == nullptr) {
            return gone();
        }
        gtk_widget_show(GTK_WIDGET(m_view));
        return {};
    }

    std::expected<void, std::string> hide() override {
        // Needs no overlay check, because the child's own reference keeps the widget alive.
        gtk_widget_hide(GTK_WIDGET(m_view));
        return {};
    }

    std::expected<void, std::string> load(std::string_view url) override {
        // WebKit needs a zero-terminated string, which a string_view does not promise. Success
        // means only that the load was requested; its outcome comes through the load events.
        webkit_web_view_load_uri(m_view, std::string(url).c_str());
        return {};
    }

    std::expected<void, std::string> go_back() override {
        webkit_web_view_go_back(m_view);
        return {};
    }

    std::expected<void, std::string> go_forward() override {
        webkit_web_view_go_forward(m_view);
        return {};
    }

    std::expected<void, std::string> reload() override {
        webkit_web_view_reload(m_view);
        return {};
    }

    [[nodiscard]] std::expected<std::optional<std::string>, std::string> current_url() const override {
        std::string shown = shown_child_address(m_view);
        // An empty address means nothing has been loaded, which is no error.
        if (shown.empty()) {
            return std::nullopt;
        }
        return shown;
    }

private:
    static std::unexpected<std::string> gone() { return std::unexpected(std::string(child_view_gone_text)); }

    // Not owned; null once the overlay has been destroyed.
    GtkWidget* m_overlay;
    // Holds a reference of its own, released at the end of the destructor.
    WebKitWebView* m_view;
    // The handlers' user data points into this. Members are freed after the destructor's body, so
    // the disconnecting there comes first.
    std::unique_ptr<ChildViewSignals> m_signals;
};

// Each view has a web context of its own that keeps nothing on disk, registers no scheme and
// carries no script or message handler of the application's.
WebKitWebView* private_child_view(WebKitWebView* main_view) {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // The view holds its own reference to the context, which then lives exactly as long as
    // something still uses it.
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The child draws with the same acceleration policy as the main view, whatever was chosen for
    // that one.
    webkit_settings_set_hardware_acceleration_policy(
        settings, webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(main_view)));
    return view;
}

class OverlayChildWebViewHost final : public ChildWebViewHost {
public:
    // Both pointers are borrowed, so the overlay and main view must outlive the use of this host.
    OverlayChildWebViewHost(GtkWidget* overlay, WebKitWebView* main_view)
        : m_overlay(overlay), m_main_view(main_view) {}

    [[nodiscard]] std::expected<MainViewGeometry, std::string> main_view_geometry() const override {
        GtkWidget* main = GTK_WIDGET(m_main_view);
        const int scale = gtk_widget_get_scale_factor(main);
        int left = 0;
        int top = 0;
        // Gives the main view's corner relative to the overlay; both values stay 0 if GTK cannot
        // relate the two widgets.
        gtk_widget_translate_coordinates(main, m_overlay, 0, 0, &left, &top);
        MainViewGeometry geometry;
        geometry.scale_factor = scale;
        // GTK counts in logical pixels, so each value is multiplied by the scale: at scale 2, a
        // view 800 wide at x 10 gives width 1600 and left 20.
        geometry.left = static_cast<std::int64_t>(left) * scale;
        geometry.top = static_cast<std::int64_t>(top) * scale;
        geometry.width =
            static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_width(main) * scale));
        geometry.height =
            static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_height(main) * scale));
        return geometry;
    }

    std::expected<std::unique_ptr<ChildWebView>, std::string> create_hidden_child(
        ChildViewEvents events) override {
        WebKitWebView* view = private_child_view(m_main_view);
        auto owned_signals = std::make_unique<ChildViewSignals>(ChildViewSignals{std::move(events)});
        // Taken before the record is moved into the child; moving a unique_ptr leaves the record
        // at the same address, so the handlers' pointer stays good.
        ChildViewSignals* signals = owned_signals.get();
        signals->view = GTK_WIDGET(view);
        g_object_set_data(G_OBJECT(view), child_signals_key, signals);
        // Connected before the view joins the overlay, so its first layout already uses the stored
        // rectangle.
        g_signal_connect(m_overlay, "get-child-position", G_CALLBACK(on_overlay_child_position), signals);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_child_decide_policy), signals);
        g_signal_connect(view, "resource-load-started", G_CALLBACK(on_child_resource), nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_child_load_changed), signals);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_child_load_failed), signals);
        g_signal_connect(view, "notify::title", G_CALLBACK(on_child_title), signals);
        g_signal_connect(view, "permission-request", G_CALLBACK(on_child_permission), signals);
        g_signal_connect(view, "create", G_CALLBACK(on_child_create), nullptr);
        g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_child_download),
                         signals);
        GtkWidget* widget = GTK_WIDGET(view);
        gtk_widget_set_size_request(widget, 1, 1);
        // Keeps the view hidden when the window calls show_all on its contents; only an explicit
        // show reveals it.
        gtk_widget_set_no_show_all(widget, TRUE);
        gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), widget);
        // Built after the view joined the overlay, which has then taken the floating reference;
        // the child adds its own.
        auto child = std::make_unique<GtkChildWebView>(m_overlay, view, std::move(owned_signals));
        gtk_widget_grab_focus(widget);
        return child;
    }

private:
    GtkWidget* m_overlay;
    WebKitWebView* m_main_view;
};

}  // namespace

std::unique_ptr<ChildWebViewHost> overlay_child_web_view_host(GtkWidget* overlay, WebKitWebView* main_view) {
    return std::make_unique<OverlayChildWebViewHost>(overlay, main_view);
}

}  // namespace zuvo::platform::shell::gtk
