/*
 * Opens windows that each hold a WebKit view, and carries calls from their pages to one handler
 * and the answers back. State owns the windows, the main loop and the work queue, and signal
 * callbacks reach it through raw pointers, so it must outlive the widgets. A call goes from the
 * page through the bridge world to handle_page_message, then dispatch_call and on_call; its answer
 * returns through a PageConnection, which posts to the main thread before it touches the page.
 * create comes first, then run, which opens the main window if needed and blocks until the loop is
 * quit.
 */
#include "platform/shell/gtk/gtk_window_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "platform/private_files.hpp"
#include "platform/shell/app_origin.hpp"
#include "platform/shell/call_text.hpp"
#include "platform/shell/gtk/gtk_child_web_views.hpp"
#include "platform/shell/gtk/gtk_plugin_frames.hpp"
#include "platform/shell/gtk/gtk_software_drawing.hpp"
#include "platform/shell/gtk/gtk_window_looks.hpp"
#include "platform/shell/main_thread_queue.hpp"
#include "platform/shell/page_messages.hpp"
#include "platform/shell/raw_request.hpp"

namespace zuvo::platform::shell::gtk {
namespace {

namespace json = zuvo::json;

// The bridge script's `handlers.zuvo` and the signal detail `script-message-received::zuvo` repeat
// this name, so all three must change together.
constexpr const char* message_handler_name = "zuvo";
// The script world of the IPC bridge. The message handler exists only in this world, so no page
// script (of any frame) can post to it directly; only the bridge below can, and the bridge reads
// its frame's address with this world's own untouched objects.
constexpr const char* bridge_world_name = "zuvo-bridge";

// The half of the IPC bridge that lives in the bridge's world, in the top frame of the
// application's own pages only. It tells the shell which frame sent each call, and hands answers
// and channel events to the page as events.
constexpr std::string_view bridge_world_script = R"js((() => {
  if (window.top !== window || location.protocol !== "local:" || location.host !== "localhost") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.zuvo;
  if (!handler) return;
  window.addEventListener("zuvo-ipc-call", (event) => {
    if (typeof event.detail !== "string") return;
    handler.postMessage(JSON.stringify({
      origin: location.protocol + "//" + location.host,
      top: window.top === window,
      call: event.detail,
    }));
  });
  window.__zuvoDeliver = (text) => window.dispatchEvent(new CustomEvent("zuvo-ipc-answer", { detail: text }));
})();
)js";

// The page's half, in the page's own world (same frames): the invoke layer posts through it and
// listens to what the shell delivers.
constexpr std::string_view bridge_page_script = R"js((() => {
  const listeners = [];
  window.addEventListener("zuvo-ipc-answer", (event) => {
    if (typeof event.detail !== "string") return;
    let message;
    try { message = JSON.parse(event.detail); } catch (failure) { return; }
    if (typeof message.bytes === "string") {
      const text = atob(message.bytes);
      const bytes = new Uint8Array(text.length);
      for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index);
      message = { callback: message.callback, ok: bytes };
    }
    for (const listener of listeners) listener(message);
  });
  Object.defineProperty(window, "__ZUVO_IPC__", {
    value: Object.freeze({
      post: (message) => { window.dispatchEvent(new CustomEvent("zuvo-ipc-call", { detail: JSON.stringify(message) })); },
      listen: (listener) => { listeners.push(listener); },
    }),
  });
})();
)js";

// The web process's memory budget: the application's pages are small and all local.
constexpr guint web_process_memory_limit_mib = 256;

// Addresses the main view may show: the application's own pages, and the empty documents that
// frames start from. Everything else leaves through the opener and its checks, never in the view.
bool may_navigate_to(std::string_view uri) {
    // The scheme is compared together with its `://`, so a longer scheme that merely begins the
    // same way does not pass.
    return is_app_local_origin(origin_of_url(uri)) || uri == "about:blank" || uri == "about:srcdoc" ||
           uri.starts_with(std::string(plugin_frame_scheme) + "://");
}

// Kept from the web view's latest press, because a window drag needs the button, the screen
// position and the time of a press, while the page's request to drag arrives later as a message.
// Button 0 means that no press has been seen yet.
struct LastButtonPress {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
};

// One window and what the shell remembers about it. The object stays in State::windows after its
// widgets are gone, with `destroyed` set, because signal bindings hold raw pointers to it; from
// then on `window`, `overlay` and `web_view` must not be used.
struct ShellWindow {
    std::string label;
    std::string webview_label;
    GtkWidget* window = nullptr;
    // Holds the web view, and over it the browser's child views.
    GtkWidget* overlay = nullptr;
    WebKitWebView* web_view = nullptr;
    // Filled just for the window labelled main_window_label, and null for others.
    std::unique_ptr<ChildWebViewHost> child_views;
    LastButtonPress last_press;
    bool destroyed = false;
    bool maximized = false;
    bool full_screen = false;
    // The last size and position while neither maximized nor full screen, in logical pixels.
    int normal_x = 0;
    int normal_y = 0;
    int normal_width = 0;
    int normal_height = 0;
    // What the last configure event said, to tell moves from resizes.
    std::optional<GdkRectangle> last_frame;
    // What the window was made with; its size limits follow later changes.
    MainWindowSettings settings;
    // Asked by on_delete in the order they were attached; a single KeepOpen is enough to keep the
    // window.
    std::vector<CloseRequestHandler> close_handlers;
    std::vector<DestructionHandler> destruction_handlers;
    // Counts the page loads the web view started and its destruction, so that a connection
    // made for one page can tell that its page is gone.
    std::shared_ptr<std::atomic<std::uint64_t>> page_changes =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

constexpr std::string_view window_not_found = window_not_found_text;

// Turns logical pixels into physical ones by the whole-number scale, so a width of 1280 at scale 2
// is saved as 2560. The size is the last one while neither maximized nor full screen; `x` and `y`
// are the present position, and `prev_x` and `prev_y` the last normal one.
SavedGeometry saved_state_of(const ShellWindow& window) {
    GtkWindow* gtk_window = GTK_WINDOW(window.window);
    const int scale = gtk_widget_get_scale_factor(window.window);
    int x = 0;
    int y = 0;
    gtk_window_get_position(gtk_window, &x, &y);
    SavedGeometry saved;
    // Clamped before the cast, which would turn a negative size into a huge unsigned one.
    saved.width = static_cast<std::uint32_t>(std::max(window.normal_width, 0) * scale);
    saved.height = static_cast<std::uint32_t>(std::max(window.normal_height, 0) * scale);
    saved.x = x * scale;
    saved.y = y * scale;
    saved.prev_x = window.normal_x * scale;
    saved.prev_y = window.normal_y * scale;
    saved.maximized = window.maximized;
    saved.visible = gtk_widget_get_visible(window.window);
    saved.decorated = gtk_window_get_decorated(gtk_window);
    saved.fullscreen = window.full_screen;
    return saved;
}

}  // namespace

// What the public class works on. It is held by shared pointer so that connections, responders and
// queued work can keep weak references, and one that outlives the shell finds its reference
// expired instead of pointing at freed memory.
struct GtkWindowShell::State : std::enable_shared_from_this<GtkWindowShell::State> {
    GtkShellSettings settings;
    std::thread::id main_thread = std::this_thread::get_id();
    GMainLoop* loop = nullptr;
    WebKitWebContext* web_context = nullptr;
    // Destroyed windows stay listed, since bindings still point at them. The unique_ptr keeps each
    // object at its address when the vector grows.
    std::vector<std::unique_ptr<ShellWindow>> windows;
    IpcHandler on_call;
    std::atomic<int> exit_status{0};
    std::unique_ptr<MainThreadQueue> queue;
    PluginFrameLinks plugin_frames;

    // Skips destroyed windows, so a label can be used again once its window is gone. The pointer
    // is borrowed, and null when nothing matches.
    ShellWindow* find(std::string_view label) {
        for (auto& window : windows) {
            if (!window->destroyed && window->label == label) {
                return window.get();
            }
        }
        return nullptr;
    }

    // Follows the same rule as find; open_window gives a window and its web view the same label.
    ShellWindow* find_by_webview(std::string_view webview_label) {
        for (auto& window : windows) {
            if (!window->destroyed && window->webview_label == webview_label) {
                return window.get();
            }
        }
        return nullptr;
    }

    // Never runs the work on the caller: a context that no loop owns yet would run it at once
    // on whichever thread posted it.
    void post(std::function<void()> work) { queue->post(std::move(work)); }

    // Asks the loop to drain the queue; from any thread.
    static void schedule_drain(const std::weak_ptr<State>& weak) {
        // The source owns a heap copy of the weak reference, which GLib frees through the last
        // argument whether or not the callback ran. The default priority puts the drain ahead of
        // idle work such as GTK's redraws.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                if (auto state = static_cast<std::weak_ptr<State>*>(data)->lock()) {
                    state->queue->drain();
                }
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<State>(weak),
            [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    }

    // Sends a message to a page, but only while it shows the application's own content: an
    // answer never reaches a page that navigated elsewhere. The message is JSON text, handed to
    // the bridge as a string that it parses.
    void deliver_to_page(std::string_view webview_label, std::string_view message) {
        // The window is looked up when the message is delivered, so an answer for one that has
        // closed since is dropped here.
        ShellWindow* window = find_by_webview(webview_label);
        if (window == nullptr) {
            return;
        }
        const char* uri = webkit_web_view_get_uri(window->web_view);
        if (uri == nullptr || !is_app_local_origin(origin_of_url(uri))) {
            return;
        }
        // The script comes out as `window.__zuvoDeliver &&
        // window.__zuvoDeliver("{\"callback\":7}");`. Writing the message as a string literal
        // keeps its quotes from ending the call early, and the `&&` makes it do nothing in a
        // document where the bridge has not run.
        std::string script = "window.__zuvoDeliver && window.__zuvoDeliver(";
        json::Writer(script).write_string(message);
        script += ");";
        // It has to run in the bridge's world, the one in which `__zuvoDeliver` is defined. No
        // callback is given, so nothing is reported back.
        webkit_web_view_evaluate_javascript(window->web_view, script.c_str(),
                                            static_cast<gssize>(script.size()), bridge_world_name, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void save_window_state(const ShellWindow& window) {
        // A file, a rule and the rule's consent for this label are all needed; if one is lacking,
        // nothing is written.
        if (!settings.window_state_file || !settings.records_window_state ||
            !settings.records_window_state(window.label)) {
            return;
        }
        if (auto saved = shell::save_window_state(*settings.window_state_file,
                                                  {{window.label, saved_state_of(window)}});
            !saved) {
            // A failed write is logged and goes no further, so it cannot hold up the closing of a
            // window.
            std::cerr << saved.error() << "\n";
        }
    }

    ShellWindow* open_window(MainWindowSettings window_settings);
    void handle_page_message(ShellWindow& window, std::string_view text);
    void handle_plugin_frame_message(ShellWindow& window, std::string_view text,
                                     WebKitScriptMessageReply* reply, JSCContext* context);
    void dispatch_call(ShellWindow& window, std::string_view call_text, PageOrigin origin,
                       std::shared_ptr<PageConnection> page, std::optional<std::string> plugin_frame);
    void window_operation(IpcCall call);
};

namespace {

// Hands `message` to `deliver` on the main thread, counting its bytes as untaken until then, so
// that a channel's producer can wait for a page that is slow to take what it was sent.
template <typename Deliver>
void post_counted(const std::weak_ptr<GtkWindowShell::State>& state_ref,
                  const std::shared_ptr<std::atomic<std::size_t>>& untaken, std::string message,
                  Deliver deliver) {
    // With the shell gone the message is dropped before it is counted, so it adds nothing to the
    // backlog.
    auto state = state_ref.lock();
    if (!state) {
        return;
    }
    // Read here because the message is moved into the work below.
    const std::size_t size = message.size();
    untaken->fetch_add(size);
    state->post([weak = state_ref, untaken, size, message = std::move(message),
                 deliver = std::move(deliver)]() mutable {
        if (auto alive = weak.lock()) {
            deliver(*alive, std::move(message));
        }
        // Taken off whether or not the shell was still there to deliver to. A message of 300 bytes
        // thus adds 300 when it is posted and takes off the same 300 once this work has run.
        untaken->fetch_sub(size);
    });
}

// Answers and channel events of one web view; safe from any thread, since each hops to the main
// thread before it touches the page.
class GtkPageConnection final : public PageConnection {
public:
    // Keeps the web view's label rather than a pointer to the window, and notes the page count at
    // the time of the call, so that a later load can be told from the page that called.
    GtkPageConnection(std::weak_ptr<GtkWindowShell::State> state, const ShellWindow& window)
        : m_state(std::move(state)),
          m_webview_label(window.webview_label),
          m_page_changes(window.page_changes),
          m_page_changes_at_call(window.page_changes->load()) {}

    // The second callback id is not used: the kind of answer travels in the message, under the
    // first id.
    void answer(CallbackId callback, std::optional<CallbackId>, AnswerKind kind,
                json::WrittenJson value) override {
        send(answer_message(callback, kind, value));
    }

    void answer_bytes(CallbackId callback, std::optional<CallbackId>, std::string bytes) override {
        send(bytes_answer_message(callback, bytes));
    }

    void send_channel_event(ChannelId channel, json::WrittenJson event) override {
        send(channel_event_message(channel, event));
    }

    [[nodiscard]] ChannelBacklog channel_backlog() const override {
        // A connection made at count 3 reports itself closed once a new load or the window's
        // destruction has raised the count to 4. It reads just atomics and the weak reference, so
        // a producer may ask from its own thread.
        const bool open = !m_state.expired() && m_page_changes->load() == m_page_changes_at_call;
        return {.open = open, .untaken_bytes = m_untaken->load()};
    }

private:
    void send(std::string message) {
        // The lambda carries a copy of the label, because the connection may be gone by the time
        // the work runs.
        post_counted(m_state, m_untaken, std::move(message),
                     [label = m_webview_label](GtkWindowShell::State& alive, std::string taken) {
                         alive.deliver_to_page(label, taken);
                     });
    }

    std::weak_ptr<GtkWindowShell::State> m_state;
    std::string m_webview_label;
    // Shared with the ShellWindow, so the count can still be read after that object is gone.
    std::shared_ptr<std::atomic<std::uint64_t>> m_page_changes;
    std::uint64_t m_page_changes_at_call;
    // Bytes posted to the main thread and not yet handed to the web view.
    std::shared_ptr<std::atomic<std::size_t>> m_untaken = std::make_shared<std::atomic<std::size_t>>(0);
};

// A plugin frame, answered through the waiting message of its bridge.
class GtkPluginFrameConnection final : public PageConnection {
public:
    GtkPluginFrameConnection(std::weak_ptr<GtkWindowShell::State> state, std::string capability,
                             std::function<bool(std::string_view)> frame_open)
        : m_state(std::move(state)),
          m_capability(std::move(capability)),
          m_frame_open(std::move(frame_open)) {}

    void answer(CallbackId callback, std::optional<CallbackId>, AnswerKind kind,
                json::WrittenJson value) override {
        send(answer_message(callback, kind, value));
    }

    void send_channel_event(ChannelId channel, json::WrittenJson event) override {
        send(channel_event_message(channel, event));
    }

    [[nodiscard]] ChannelBacklog channel_backlog() const override {
        return {.open = !m_state.expired() && frame_open(), .untaken_bytes = m_untaken->load()};
    }

private:
    // Without a rule in the settings a frame counts as open for as long as the shell lives.
    [[nodiscard]] bool frame_open() const { return !m_frame_open || m_frame_open(m_capability); }

    void send(std::string message) {
        post_counted(m_state, m_untaken, std::move(message),
                     [capability = m_capability, open = m_frame_open](GtkWindowShell::State& alive,
                                                                      std::string taken) {
                         // Asked again on the main thread when the work runs: a frame that has
                         // closed in the meantime has its link released instead of getting one
                         // more message queued.
                         if (open && !open(capability)) {
                             alive.plugin_frames.forget(capability);
                             return;
                         }
                         alive.plugin_frames.deliver(capability, std::move(taken));
                     });
    }

    std::weak_ptr<GtkWindowShell::State> m_state;
    std::string m_capability;
    std::function<bool(std::string_view)> m_frame_open;
    // Bytes posted to the main thread and not yet handed to the frame, so a process's output
    // waits for a frame that is slow to take it.
    std::shared_ptr<std::atomic<std::size_t>> m_untaken = std::make_shared<std::atomic<std::size_t>>(0);
};

using State = GtkWindowShell::State;

// Serves a request for the application's own scheme within the callback itself. `data` is the
// State, passed as a plain pointer when create registers the scheme.
void serve_local_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* state = static_cast<State*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<LocalResponse> response;
    // Only local://localhost/ is the application's origin; any other host of the scheme is not.
    if (origin_of_url(uri != nullptr ? uri : "") == "local://localhost" && state->settings.serve_local) {
        response = state->settings.serve_local(path != nullptr ? path : "/");
    }
    // Another host, no serve_local function and a path it declines all end here, so the request is
    // finished with an error rather than left waiting.
    if (!response) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is copied into the GBytes, because the engine may still be reading the stream after
    // `response` is gone.
    GBytes* bytes = g_bytes_new(response->body.data(), response->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->body.size()));
    webkit_uri_scheme_response_set_status(answer, response->status, nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes over the headers, which is why they are not released below.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    // The request holds its own references from here on, so the local ones can go.
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The answer of one request of a core-served scheme: it hops to the main thread, where the
// request is finished and let go, whichever thread answers or drops it.
class GtkSchemeResponder final : public SchemeResponder {
public:
    // Takes a reference of its own, since the answer may come long after the handler that received
    // the request has returned.
    GtkSchemeResponder(std::weak_ptr<State> state, WebKitURISchemeRequest* request)
        : m_state(std::move(state)), m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

    // Runs when the last holder lets go without having answered; the request then ends with an
    // error, so the page does not wait for ever.
    ~GtkSchemeResponder() override {
        if (m_request != nullptr) {
            finish(std::nullopt);
        }
    }

    void respond(SchemeAnswer answer) override {
        // Two threads may answer at the same time; the lock lets one take the request, and the
        // other finds m_request null and does nothing.
        const std::lock_guard lock(m_mutex);
        if (m_request != nullptr) {
            finish(std::move(answer));
        }
    }

private:
    // Called at most once: the request is handed to the main thread and forgotten here.
    void finish(std::optional<SchemeAnswer> answer) {
        // m_request is null from here on, which is how respond and the destructor know that the
        // request has been dealt with.
        WebKitURISchemeRequest* request = std::exchange(m_request, nullptr);
        auto state = m_state.lock();
        if (!state) {
            return;
        }
        // The constructor's reference travels with this work as a plain pointer and is dropped on
        // the main thread, in both the failed and the answered case.
        state->post([request, answer = std::move(answer)]() mutable {
            if (!answer) {
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "No answer");
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                g_object_unref(request);
                return;
            }
            // The body moves to the heap and belongs to the GBytes, whose free function deletes it
            // once the stream is done. A large body is thus not copied a second time.
            auto* held = new std::string(std::move(answer->body));
            GBytes* bytes = g_bytes_new_with_free_func(
                held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
                held);
            GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
            WebKitURISchemeResponse* response =
                webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
            webkit_uri_scheme_response_set_status(response, answer->status, nullptr);
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            for (const auto& [name, value] : answer->headers) {
                // The engine takes the content type through a call of its own, so the header is
                // picked out here, in any letter case, and still goes into the list with the rest.
                if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
                    webkit_uri_scheme_response_set_content_type(response, value.c_str());
                }
                soup_message_headers_append(headers, name.c_str(), value.c_str());
            }
            webkit_uri_scheme_response_set_http_headers(response, headers);
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(stream);
            g_bytes_unref(bytes);
            g_object_unref(request);
        });
    }

    std::weak_ptr<State> m_state;
    std::mutex m_mutex;
    WebKitURISchemeRequest* m_request;
};

// One is made for each scheme registered in create, and the web context's destroy function deletes
// it.
struct SchemeBinding {
    State* state;
    std::shared_ptr<SchemeHandler> handler;
};

// Gathers method, address, headers and the asking view into a plain request, then passes it to the
// scheme's handler with a responder. The handler may answer later and from another thread.
void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    SchemeRequest asked;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Building a string from a null pointer is undefined, so a missing method becomes GET and a
    // missing address an empty text.
    asked.method = method != nullptr ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    asked.uri = uri != nullptr ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer into) {
                static_cast<RequestHeaders*>(into)->emplace(name, value);
            },
            &asked.headers);
    }
    if (WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request)) {
        // The view is found by comparing pointers with those of the live windows; a view that
        // belongs to none of them leaves the label at its default.
        for (const auto& window : binding->state->windows) {
            if (!window->destroyed && window->web_view == web_view) {
                asked.webview_label = window->webview_label;
            }
        }
        // This is the address of the view's main document, which need not be the frame that made
        // the request.
        if (const char* shown = webkit_web_view_get_uri(web_view)) {
            asked.webview_url = shown;
        }
    }
    // The responder gets a weak reference, so a handler may hold on to it longer than the shell
    // lives.
    binding->handler->handle(std::move(asked),
                             std::make_shared<GtkSchemeResponder>(binding->state->weak_from_this(), request));
}

// What a signal callback needs to find its way back to the shell. Each connection made through
// `bind` has one of its own; both pointers are borrowed.
struct WindowBinding {
    State* state;
    ShellWindow* window;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge posts JSON text, so a value of another type did not come from it and is ignored.
    if (!jsc_value_is_string(value)) {
        return;
    }
    gchar* text = jsc_value_to_string(value);
    binding->state->handle_page_message(*binding->window, text);
    // The text is a fresh copy made for the caller, and the handler above gets just a view of it,
    // so it is freed after that returns.
    g_free(text);
}

gboolean on_plugin_frame_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    JSCContext* context = jsc_value_get_context(value);
    if (!jsc_value_is_string(value)) {
        // An unusable message gets null at once, so the promise that the script waits on is
        // settled.
        reply_with_text(reply, context, std::nullopt);
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    binding->state->handle_plugin_frame_message(*binding->window, text, reply, context);
    g_free(text);
    // TRUE says that the reply is taken care of here, now or later: for a listen, PluginFrameLinks
    // holds a reference and answers when something is queued.
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    // Only noted for window_operation to start a drag from; FALSE below lets the press go on to
    // the page.
    window->last_press = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                          event->time};
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Also keeps a file dropped where the page does not take it from replacing the page.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == nullptr || !may_navigate_to(uri)) {
            // The navigation is dropped, and TRUE tells the engine that the decision has been
            // made. FALSE, further down, leaves it to the engine's default, which goes ahead.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    // What remains after this, such as decisions about a response, is left to the engine.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    // A link that asks for a new window opens with the desktop's handler when it is a web, mail
    // or telephone address; the shell itself never opens a second window for it.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A null address becomes an empty text that matches none of the prefixes, so it does not reach
    // the launcher.
    const std::string_view address = uri != nullptr ? uri : "";
    if (address.starts_with("https://") || address.starts_with("http://") || address.starts_with("mailto:") ||
        address.starts_with("tel:")) {
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    }
    // Refused in either case: the address has gone to the desktop, or it is of a kind that is not
    // opened.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // Prompts and the question before leaving a page keep the engine's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        return FALSE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    // The page's text goes in through `"%s"`; used as the format itself, a `%` in it would be read
    // as a directive. The box has no parent when the view is not inside a window.
    GtkWidget* box = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    // Runs a nested main loop until the box is answered, so timers, queued work and other windows'
    // callbacks can run before this returns.
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        // Escape or closing the box gives a response other than OK and so counts as a refusal.
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    }
    return TRUE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Null declines the request, so `window.open` in a page produces no new view.
    return nullptr;
}

// A request for the microphone or the camera is decided by the application's rule; any other
// kind is left to the web engine.
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        return FALSE;
    }
    auto* binding = static_cast<WindowBinding*>(data);
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const DeviceUse use{webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                        webkit_user_media_permission_is_for_video_device(media) != FALSE};
    // A request for neither device, such as one to capture the screen, is left to the engine as
    // well.
    if (!use.microphone && !use.camera) {
        return FALSE;
    }
    const char* uri = webkit_web_view_get_uri(web_view);
    std::optional<PageOrigin> page;
    // `page` stays empty when the view has no address or one without an origin, and the rule is
    // then asked without knowing the page.
    if (uri != nullptr && !origin_of_url(uri).empty()) {
        page = is_app_local_origin(origin_of_url(uri)) ? PageOrigin::Local : PageOrigin::Remote;
    }
    const auto& allow = binding->state->settings.allow_devices;
    // With no rule set the request is denied.
    if (allow && allow(binding->window->webview_label, use, page)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// Loading a page and drawing its first frames here allocates and frees more than the window
// then holds: malloc keeps what was freed in its arenas until it is told to give it back.
gboolean give_back_freed_memory(gpointer) {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // Counted before the callbacks below run, so connections made for the old page already
        // read as closed when on_page_load is told of the new one.
        binding->window->page_changes->fetch_add(1);
        // The frames of plugins' pages go with the page that held them.
        if (binding->window->label == binding->state->settings.main_window.label) {
            binding->state->plugin_frames.clear();
        }
    }
    if (event == WEBKIT_LOAD_FINISHED) {
        // At low priority this waits until the loop has nothing more pressing, which lets the work
        // of showing the finished page go first.
        g_idle_add_full(G_PRIORITY_LOW, give_back_freed_memory, nullptr, nullptr);
    }
    // The engine also reports redirects and commits; just the start and the end of a load are
    // passed on.
    if (!binding->state->settings.on_page_load ||
        (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(web_view);
    binding->state->settings.on_page_load(
        binding->window->webview_label, uri != nullptr ? uri : "",
        event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished);
}

void report_window_event(WindowBinding* binding, WindowEvent event) {
    if (binding->state->settings.on_window_event) {
        binding->state->settings.on_window_event(binding->window->label, event);
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    // Saved before the handlers are asked, while the geometry can still be read, and so also when
    // a handler then keeps the window open.
    binding->state->save_window_state(*binding->window);
    report_window_event(binding, WindowEvent::CloseRequested);
    // A copy: a handler may attach another one while it runs.
    const std::vector<CloseRequestHandler> handlers = binding->window->close_handlers;
    bool keep = false;
    for (const CloseRequestHandler& handler : handlers) {
        // The call stands first in the expression, so each handler runs even after an earlier one
        // has answered KeepOpen.
        keep = handler() == CloseDecision::KeepOpen || keep;
    }
    // TRUE stops GTK's default action for this event, which is to destroy the window.
    return keep ? TRUE : FALSE;
}

// The page's `window.close()`, or the driver closing its browsing context, closes the window the
// way its close button does: the delete event comes on a later turn of the loop, so the close
// handlers decide, the state is saved, and the view is not destroyed inside its own signal.
void on_web_view_close(WebKitWebView*, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    if (binding->window->destroyed) {
        return;
    }
    // A window never shown is not realized yet, and GTK ignores a close request for it.
    gtk_widget_realize(binding->window->window);
    gtk_window_close(GTK_WINDOW(binding->window->window));
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    ShellWindow& window = *binding->window;
    // While the window is maximized or full screen the normal values are left alone, so the size
    // and place to return to are not lost. The two flags come from on_window_state.
    if (!window.maximized && !window.full_screen) {
        gtk_window_get_position(GTK_WINDOW(widget), &window.normal_x, &window.normal_y);
        gtk_window_get_size(GTK_WINDOW(widget), &window.normal_width, &window.normal_height);
    }
    const GdkRectangle frame{event->x, event->y, event->width, event->height};
    // The new frame is stored and the one before it compared. From (10, 10) at 800 by 600 to (30,
    // 10) at the same size reports Moved alone; the first event has nothing to compare with and
    // reports both.
    const std::optional<GdkRectangle> before = std::exchange(window.last_frame, frame);
    if (!before || before->width != frame.width || before->height != frame.height) {
        report_window_event(binding, WindowEvent::Resized);
    }
    if (!before || before->x != frame.x || before->y != frame.y) {
        report_window_event(binding, WindowEvent::Moved);
    }
    // GTK's own handler must still run after this one, as it lays out the window's content for the
    // new size.
    return FALSE;
}

void on_scale_factor_change(GObject*, GParamSpec*, gpointer data) {
    report_window_event(static_cast<WindowBinding*>(data), WindowEvent::ScaleFactorChanged);
}

// What the window lets the window manager offer: moving always, the rest as configured.
void apply_window_functions(GtkWidget* widget, gpointer data) {
    const auto& settings = *static_cast<const MainWindowSettings*>(data);
    // Built up from single functions without GDK_FUNC_ALL, since with that flag the listed
    // functions would be the ones left out.
    int functions = GDK_FUNC_MOVE;
    functions |= settings.behaviour.resizable ? GDK_FUNC_RESIZE : 0;
    functions |= settings.behaviour.minimizable ? GDK_FUNC_MINIMIZE : 0;
    functions |= settings.behaviour.maximizable ? GDK_FUNC_MAXIMIZE : 0;
    functions |= settings.behaviour.closable ? GDK_FUNC_CLOSE : 0;
    // The native window exists once the widget is realized, which is why this is connected to run
    // after "realize".
    if (GdkWindow* native = gtk_widget_get_window(widget)) {
        gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
    }
}

void set_window_icon(GtkWindow* window, const std::optional<image::RgbaImage>& image) {
    // The pixbuf relies on width * height * 4 bytes being there, so an image whose buffer does not
    // fit is passed over and the window keeps its default icon.
    if (!image || image->width == 0 || image->height == 0 ||
        image->pixels.size() != std::size_t{image->width} * image->height * 4) {
        return;
    }
    // The pixels are copied and the pixbuf keeps the copy alive, so the icon does not depend on
    // how long the settings live.
    GBytes* pixels = g_bytes_new(image->pixels.data(), image->pixels.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image->width),
                                  static_cast<int>(image->height), static_cast<int>(image->width * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    ShellWindow& window = *static_cast<WindowBinding*>(data)->window;
    // The event carries the whole new state and not just what changed, so both flags can be set
    // afresh each time.
    window.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    window.full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus*, gpointer data) {
    report_window_event(static_cast<WindowBinding*>(data), WindowEvent::FocusChanged);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* binding = static_cast<WindowBinding*>(data);
    // Marked first, so that callbacks run from here no longer find this window under its label and
    // on_destroy's own count below leaves it out.
    binding->window->destroyed = true;
    // Closes the connections that were made for the page that was showing.
    binding->window->page_changes->fetch_add(1);
    report_window_event(binding, WindowEvent::Destroyed);
    // The list is taken out of the window before it is walked, so a handler runs once and nothing
    // it does can change what is being walked.
    for (const DestructionHandler& handler : std::exchange(binding->window->destruction_handlers, {})) {
        handler();
    }
    State* state = binding->state;
    bool any_left = false;
    for (const auto& window : state->windows) {
        any_left = any_left || !window->destroyed;
    }
    // The loop ends with the last window, and run then returns. A hidden window is not destroyed,
    // so it still keeps the program going.
    if (!any_left && state->loop != nullptr) {
        g_main_loop_quit(state->loop);
    }
}

// GObject calls this when the connection's closure goes, at the latest with the widget it was made
// on.
void free_binding(gpointer data, GClosure*) {
    delete static_cast<WindowBinding*>(data);
}

// A missing member and one of another type both give nothing, so callers need a single check.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

std::optional<CallbackId> id_member(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    // nlohmann's parser stores a plain 7 as unsigned, so it passes, while -1, 7.0 and "7" give
    // nothing.
    if (member == object.end() || !member->is_number_unsigned()) {
        return std::nullopt;
    }
    return member->get<CallbackId>();
}

// The window's size limits as GTK takes them, in logical pixels.
void apply_size_limits(const ShellWindow& window) {
    const MainWindowSettings& settings = window.settings;
    GdkGeometry hints{};
    hints.min_width = settings.minimum_width;
    hints.min_height = settings.minimum_height;
    int hinted = GDK_HINT_MIN_SIZE;
    // Width and height share one flag, so a limit given for one needs a value for the other: a
    // maximum width of 900 alone is passed as 900 by 2147483647.
    if (settings.maximum_width || settings.maximum_height) {
        hints.max_width = settings.maximum_width.value_or(G_MAXINT);
        hints.max_height = settings.maximum_height.value_or(G_MAXINT);
        hinted |= GDK_HINT_MAX_SIZE;
    }
    // These hints replace the earlier ones, so minimum and maximum are set together even when just
    // one of them has changed.
    gtk_window_set_geometry_hints(GTK_WINDOW(window.window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(hinted));
}

int whole_pixels(double logical) {
    // Rounds to the nearest pixel and stays at 1 or above, since GTK refuses to resize to zero:
    // 799.5 gives 800 and 0.2 gives 1.
    return std::max(1, static_cast<int>(std::lround(logical)));
}

// The driver's session asks for a browsing context: it is the main window's view.
WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
    State& state = *static_cast<State*>(data);
    ShellWindow* main = state.find(state.settings.main_window.label);
    // Null gives the session no view, which is the outcome once the main window has been
    // destroyed.
    return main != nullptr && !main->destroyed ? main->web_view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    State& state = *static_cast<State*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Zuvo");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session has no view yet at this point; it asks for one through this signal.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), &state);
}

}  // namespace

// Builds the view, then the window around it, connects the signals and loads the page last, so the
// first load already finds scripts, handlers and callbacks in place. The returned pointer is
// borrowed: the object belongs to `windows`.
ShellWindow* GtkWindowShell::State::open_window(MainWindowSettings window_settings) {
    auto window = std::make_unique<ShellWindow>();
    // Moved into the ShellWindow first and then used from there, because the "realize" handler
    // keeps a pointer to these settings after this method has returned.
    window->settings = std::move(window_settings);
    const MainWindowSettings& settings = window->settings;
    window->label = settings.label;
    window->webview_label = settings.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Limits both scripts below to the application's own origin, so other documents shown in the
    // view get neither of them.
    const char* const allow_list[] = {"local://localhost/*", nullptr};
    // Both parts are injected as one script, with the window controls first. The line break keeps
    // a line comment at the end of the first part from swallowing the start of the second.
    const std::string page_scripts =
        this->settings.window_controls_script + "\n" + std::string(bridge_page_script);
    WebKitUserScript* script =
        webkit_user_script_new(page_scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string world_script(bridge_world_script);
    WebKitUserScript* bridge = webkit_user_script_new_for_world(
        world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world_name, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    // Installed plugins' pages run in frames of the main window only.
    const bool holds_plugin_frames = settings.label == this->settings.main_window.label;
    if (holds_plugin_frames) {
        // Given the same page half as above, so `__ZUVO_IPC__` looks alike to a plugin's page and
        // to the application's own.
        add_plugin_frame_bridge(content, bridge_page_script);
    }

    // The driver's session starts on the main window's view; the huddle window's view is driven
    // too, so that a test can switch to it.
    const gboolean driven =
        this->settings.automation &&
        (settings.label == this->settings.main_window.label || settings.label == huddle_window_label);
    // These three properties can be set only while the view is being made, hence g_object_new
    // instead of setters afterwards.
    window->web_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                     content, "is-controlled-by-automation", driven, nullptr));
    // The view now holds the content manager, so `content` stays usable below for as long as the
    // view exists.
    g_object_unref(content);
    WebKitSettings* view_settings = webkit_web_view_get_settings(window->web_view);
    webkit_settings_set_enable_javascript(view_settings, settings.behaviour.page_scripts);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    // Huddles capture and play their sound in the pages; each request is decided as it comes.
    webkit_settings_set_enable_media_stream(view_settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(view_settings, this->settings.mock_capture_devices);
    // Without a GPU, compositing runs in software and only costs memory for pages like ours.
    if (!has_gpu_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(view_settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_window_set_default_size(gtk_window, settings.width, settings.height);
    // Works on `window->window`, so it has to come after the window has been made.
    apply_size_limits(*window);
    gtk_window_set_decorated(gtk_window, settings.decorations == MainWindowSettings::Decorations::System);
    gtk_window_set_resizable(gtk_window, settings.behaviour.resizable);
    gtk_window_set_deletable(gtk_window, settings.behaviour.closable);
    gtk_window_set_position(gtk_window, settings.behaviour.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_focus_on_map(gtk_window, settings.behaviour.focus);
    gtk_window_set_accept_focus(gtk_window, settings.behaviour.focusable);
    gtk_window_set_keep_above(gtk_window, settings.behaviour.always_on_top);
    gtk_window_set_keep_below(gtk_window, settings.behaviour.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gtk_window, settings.behaviour.skip_taskbar);
    if (settings.behaviour.visible_on_all_workspaces) {
        gtk_window_stick(gtk_window);
    }
    // Both states may be asked for before the window is shown; GTK remembers them until it is
    // mapped.
    if (settings.behaviour.maximized) {
        gtk_window_maximize(gtk_window);
    }
    if (settings.behaviour.full_screen) {
        gtk_window_fullscreen(gtk_window);
    }
    set_window_icon(gtk_window, settings.icon);
    if (settings.behaviour.transparent) {
        make_window_transparent(window->window, window->web_view);
    }
    if (settings.behaviour.zoom_hotkeys) {
        enable_zoom_hotkeys(window->window, window->web_view);
    }
    // Connected to run after GTK's own handler, which makes the native window. The pointer to the
    // settings stays good because they sit in the ShellWindow, which does not move.
    g_signal_connect_after(window->window, "realize", G_CALLBACK(apply_window_functions), &window->settings);
    window->overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(window->web_view));
    gtk_container_add(GTK_CONTAINER(window->window), window->overlay);
    // main_web_view_host looks the window up by this same label.
    if (window->label == main_window_label) {
        window->child_views = overlay_child_web_view_host(window->overlay, window->web_view);
    }
    // Stand until the first configure event brings real values, so a window that starts maximized
    // still has a normal size to save.
    window->normal_width = settings.width;
    window->normal_height = settings.height;

    ShellWindow* raw = window.get();
    // Gives each connection its own binding, deleted together with it. `raw` remains valid when
    // the unique_ptr is moved into `windows`, since that leaves the object where it is.
    auto bind = [&](gpointer instance, const char* signal, GCallback callback) {
        g_signal_connect_data(instance, signal, callback, new WindowBinding{this, raw}, free_binding,
                              GConnectFlags{});
    };
    // Connected before the handler is registered on the next line, so that no message can arrive
    // with nobody listening.
    bind(content, "script-message-received::zuvo", G_CALLBACK(on_script_message));
    webkit_user_content_manager_register_script_message_handler_in_world(content, message_handler_name,
                                                                         bridge_world_name);
    if (holds_plugin_frames) {
        // Its handler was registered by add_plugin_frame_bridge; no page has been loaded yet, so
        // no message can have been missed.
        bind(content, "script-message-with-reply-received::zuvoPluginFrame",
             G_CALLBACK(on_plugin_frame_message));
    }
    bind(window->web_view, "load-changed", G_CALLBACK(on_load_changed));
    bind(window->web_view, "permission-request", G_CALLBACK(on_permission_request));
    bind(window->web_view, "close", G_CALLBACK(on_web_view_close));
    bind(window->window, "delete-event", G_CALLBACK(on_delete));
    bind(window->window, "configure-event", G_CALLBACK(on_configure));
    bind(window->window, "window-state-event", G_CALLBACK(on_window_state));
    bind(window->window, "focus-in-event", G_CALLBACK(on_focus_change));
    bind(window->window, "notify::scale-factor", G_CALLBACK(on_scale_factor_change));
    bind(window->window, "destroy", G_CALLBACK(on_destroy));
    // These four callbacks make no use of State, so they get the window itself or nothing, and
    // there is no binding to free.
    g_signal_connect(window->web_view, "button-press-event", G_CALLBACK(on_button_press), raw);
    g_signal_connect(window->web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(window->web_view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(window->web_view, "create", G_CALLBACK(on_create_web_view), nullptr);

    // Listed before the window is shown and the page loads, because callbacks set off by either
    // look windows up in this list. `settings` refers into the object and not to the pointer, so
    // it survives the move.
    windows.push_back(std::move(window));
    if (settings.behaviour.visible) {
        gtk_widget_show_all(raw->window);
    } else {
        // The children are marked visible now though the window is not, so that focus_window,
        // which shows just the window itself, brings them up with it.
        gtk_widget_show(GTK_WIDGET(raw->web_view));
        gtk_widget_show(raw->overlay);
    }
    const std::string page = std::string(app_page_base) + settings.page;
    webkit_web_view_load_uri(raw->web_view, page.c_str());
    return raw;
}

void GtkWindowShell::State::handle_page_message(ShellWindow& window, std::string_view text) {
    // The bridge's envelope says which frame sent the call; the main frame's address at the time
    // the message arrives says nothing about that.
    const auto envelope = json::parse(text);
    // Without a readable envelope there is no callback id to answer to, so the message is dropped
    // in silence.
    if (!envelope || !envelope->is_object()) {
        return;
    }
    const std::optional<std::string> frame_origin = text_member(*envelope, "origin");
    const auto top = envelope->find("top");
    const std::optional<std::string> call_text = text_member(*envelope, "call");
    if (!call_text) {
        return;
    }
    // A missing or wrongly typed member counts against the caller: an envelope with the right
    // `origin` but no `top`, or with `"top": "true"` as text, is treated as Remote.
    const bool from_top_frame = top != envelope->end() && top->is_boolean() && top->get<bool>();
    const PageOrigin origin = from_top_frame && frame_origin && is_app_local_origin(*frame_origin)
                                  ? PageOrigin::Local
                                  : PageOrigin::Remote;
    // Each call gets a connection of its own, which notes the page count at this moment.
    dispatch_call(window, *call_text, origin, std::make_shared<GtkPageConnection>(weak_from_this(), window),
                  std::nullopt);
}

// Tells three kinds of message apart by their members: `claim` comes first, and `listen` and
// `call` both need `frame`. Replies are given at once on each path except for listen, where
// plugin_frames holds the reply until it has something to send.
void GtkWindowShell::State::handle_plugin_frame_message(ShellWindow& window, std::string_view text,
                                                        WebKitScriptMessageReply* reply,
                                                        JSCContext* context) {
    const auto envelope = json::parse(text);
    if (!envelope || !envelope->is_object()) {
        reply_with_text(reply, context, std::nullopt);
        return;
    }
    if (const std::optional<std::string> address = text_member(*envelope, "claim")) {
        // With no rule, or when the rule refuses the address, the reply is null, and the script
        // then neither listens nor sends the calls it has collected.
        reply_with_text(reply, context,
                        settings.claim_plugin_frame ? settings.claim_plugin_frame(*address) : std::nullopt);
        return;
    }
    const std::optional<std::string> frame = text_member(*envelope, "frame");
    if (!frame) {
        reply_with_text(reply, context, std::nullopt);
        return;
    }
    // A boolean member is enough to choose this path; its value is not looked at.
    if (const auto listen = envelope->find("listen"); listen != envelope->end() && listen->is_boolean()) {
        plugin_frames.listen(*frame, reply, context);
        return;
    }
    // The answer to a call comes back through the waiting listen message, so this reply is just a
    // receipt and need not wait for the call to run.
    reply_with_text(reply, context, std::nullopt);
    if (const std::optional<std::string> call_text = text_member(*envelope, "call")) {
        // The core judges the capability: one it never gave out acts for no plugin.
        dispatch_call(
            window, *call_text, PageOrigin::Local,
            std::make_shared<GtkPluginFrameConnection>(weak_from_this(), *frame, settings.plugin_frame_open),
            frame);
    }
}

// Turns a call's text into an IpcCall and hands it to on_call. Until the callback id is known
// there is nobody to answer, so failures before that end in silence, while those after it are
// reported to the page.
void GtkWindowShell::State::dispatch_call(ShellWindow& window, std::string_view call_text, PageOrigin origin,
                                          std::shared_ptr<PageConnection> page,
                                          std::optional<std::string> plugin_frame) {
    json::RepeatedArguments repeated;
    auto parsed = parse_call_text(call_text, repeated);
    if (!parsed || !parsed->is_object()) {
        return;
    }
    nlohmann::json& message = *parsed;
    const std::optional<std::string> command = text_member(message, "cmd");
    const std::optional<CallbackId> callback = id_member(message, "callback");
    // Checked before the command, so that a message lacking just `cmd` can still be answered with
    // an error.
    if (!callback) {
        return;
    }
    IpcCall call{IpcMessage{}, std::move(page)};
    call.message.callback = *callback;
    call.message.error = id_member(message, "error");
    if (!command) {
        call.take_answer().fail("Invalid IPC message: missing cmd");
        return;
    }
    call.message.command = *command;
    const auto payload = message.find("payload");
    // A missing payload and `"payload": null` both become an empty object, so a handler sees no
    // difference between them.
    call.message.payload =
        payload != message.end() && !payload->is_null() ? std::move(*payload) : nlohmann::json::object();
    call.message.repeated_arguments = std::move(repeated);
    // A raw byte body travels as base64 inside the message, so its bytes arrive unchanged.
    if (const auto raw = message.find("raw"); raw != message.end()) {
        auto request = read_raw_request(*raw);
        if (!request) {
            call.take_answer().fail("Invalid IPC message: " + request.error());
            return;
        }
        // The raw body takes the place of the payload set above and brings its headers with it.
        call.message.payload = std::move(request->payload);
        call.message.headers = std::move(request->headers);
    }
    const auto options = message.find("options");
    call.message.options =
        options != message.end() && !options->is_null() ? std::move(*options) : nlohmann::json::object();
    // The labels and the origin come from the shell's own window and arguments and not from the
    // message, so members of those names sent by a page have no effect.
    call.message.webview_label = window.webview_label;
    call.message.window_label = window.label;
    call.message.origin = origin;
    call.message.plugin_frame = std::move(plugin_frame);
    // on_call is empty until run sets it, and a call that comes earlier is refused instead of
    // being lost.
    if (!on_call) {
        call.take_answer().fail("The window shell is not ready");
        return;
    }
    on_call(std::move(call));
}

void GtkWindowShell::State::window_operation(IpcCall call) {
    ShellWindow* window = find(call.message.window_label);
    // Taken from the call before the window is checked, so that an unknown label can be answered
    // too.
    CallAnswer answer = call.take_answer();
    if (window == nullptr) {
        answer.fail(std::string(window_not_found));
        return;
    }
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    const std::string& command = call.message.command;
    if (command == operation::window_minimize) {
        gtk_window_iconify(gtk_window);
    } else if (command == operation::window_toggle_maximize ||
               command == operation::window_internal_toggle_maximize) {
        // GTK is asked for the present state, and the command goes the other way; both toggle
        // commands share this branch.
        if (gtk_window_is_maximized(gtk_window)) {
            gtk_window_unmaximize(gtk_window);
        } else {
            gtk_window_maximize(gtk_window);
        }
    } else if (command == operation::window_close) {
        // The delete event follows on a later turn of the loop, where the close handlers decide.
        // The page's call succeeds without waiting for their decision.
        gtk_window_close(gtk_window);
    } else if (command == operation::window_start_dragging) {
        const LastButtonPress& press = window->last_press;
        // on_button_press has not recorded a press, so there is nothing to hand to the window
        // manager.
        if (press.button == 0) {
            answer.fail("no pointer press to drag from");
            return;
        }
        // The window manager takes over the drag from the recorded press and needs its button,
        // screen position and time.
        gtk_window_begin_move_drag(gtk_window, static_cast<gint>(press.button), press.root_x, press.root_y,
                                   press.time);
    }
    answer.succeed(nullptr);
}

std::expected<std::unique_ptr<GtkWindowShell>, std::string> GtkWindowShell::create(
    GtkShellSettings settings) {
    // Reports a missing display to the caller as text, where plain gtk_init would end the program.
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("Zuvo could not open a display for its window");
    }
    auto state = std::make_shared<State>();
    // State owns the queue, and the queue holds this callback; a shared pointer in it would close
    // a circle and keep both alive for good.
    state->queue = std::make_unique<MainThreadQueue>(
        [weak = std::weak_ptr<State>(state)] { State::schedule_drain(weak); });
    state->settings = std::move(settings);
    state->loop = g_main_loop_new(nullptr, FALSE);
    if (state->settings.web_storage) {
        // Made here so they are private from the start; the engine would make them otherwise.
        static_cast<void>(create_private_folders(state->settings.web_storage->data));
        static_cast<void>(create_private_folders(state->settings.web_storage->cache));
    }
    // Without folders the data manager is ephemeral: cookies and other site data stay in memory
    // and are gone when the program ends.
    WebKitWebsiteDataManager* data_manager =
        state->settings.web_storage
            ? webkit_website_data_manager_new(
                  "base-data-directory", state->settings.web_storage->data.c_str(), "base-cache-directory",
                  state->settings.web_storage->cache.c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
    // The web process gives back its caches well before it grows large; nothing is ever killed.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    // The two thresholds below are fractions of this limit: with 256 MiB the conservative one lies
    // at 128 and the strict one at 192.
    webkit_memory_pressure_settings_set_memory_limit(pressure, web_process_memory_limit_mib);
    // Strict first: the conservative threshold must stay below it.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    state->web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                        "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data_manager);
    // Every page is local: nothing is worth caching beyond the one document shown, and no page
    // is kept for going back.
    webkit_web_context_set_cache_model(state->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->web_context);
    // Without the secure mark the engine would treat these pages like ones from an insecure
    // origin, and without the CORS mark it would refuse requests from other origins outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());
    // State goes in as a plain pointer, so it must outlive the web context; the shell's destructor
    // lets go of the context while it still holds State.
    webkit_web_context_register_uri_scheme(state->web_context, std::string(app_scheme).c_str(),
                                           serve_local_request, state.get(), nullptr);
    if (state->settings.automation) {
        webkit_web_context_set_automation_allowed(state->web_context, TRUE);
        g_signal_connect(state->web_context, "automation-started", G_CALLBACK(on_automation_started),
                         state.get());
    }
    if (state->settings.loopback_server_certificate_pem) {
        GError* error = nullptr;
        // A length of -1 means that the text runs to its null byte.
        GTlsCertificate* certificate = g_tls_certificate_new_from_pem(
            state->settings.loopback_server_certificate_pem->c_str(), -1, &error);
        if (certificate == nullptr) {
            // Copied before the error is cleared on the next line, which frees the message.
            const std::string reason = error != nullptr ? error->message : "unreadable";
            g_clear_error(&error);
            return std::unexpected("The loopback server certificate is unusable: " + reason);
        }
        // The exception holds for this host alone; certificates of other hosts go through the
        // usual checks.
        webkit_web_context_allow_tls_certificate_for_host(state->web_context, certificate, "127.0.0.1");
        g_object_unref(certificate);
    }
    for (const auto& [scheme, handler] : state->settings.scheme_handlers) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        // The binding carries the scheme's handler, so one callback can serve all of these
        // schemes; the lambda deletes it when the context drops the registration.
        webkit_web_context_register_uri_scheme(
            state->web_context, scheme.c_str(), serve_scheme_request, new SchemeBinding{state.get(), handler},
            [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    }
    return std::unique_ptr<GtkWindowShell>(new GtkWindowShell(std::move(state)));
}

GtkWindowShell::GtkWindowShell(std::shared_ptr<State> state) : m_state(std::move(state)) {}

// The order matters: destroying a window runs on_destroy, which uses State and its loop, so the
// windows go first, then the web context, then the loop.
GtkWindowShell::~GtkWindowShell() {
    for (auto& window : m_state->windows) {
        if (!window->destroyed) {
            gtk_widget_destroy(window->window);
        }
    }
    if (m_state->web_context != nullptr) {
        g_object_unref(m_state->web_context);
    }
    if (m_state->loop != nullptr) {
        g_main_loop_unref(m_state->loop);
        // Cleared because State may live on in queued work that shares it; the work posted by
        // request_exit checks for null before quitting the loop.
        m_state->loop = nullptr;
    }
}

// Opens the main window, runs the loop until something quits it, saves the windows that are still
// open and returns the exit status.
int GtkWindowShell::run(IpcHandler on_call) {
    m_state->on_call = std::move(on_call);
    // A window with this label may have been made through create_window before the loop was
    // started, and it is then kept.
    if (m_state->find(m_state->settings.main_window.label) == nullptr) {
        m_state->open_window(m_state->settings.main_window);
    }
    // A termination request ends the loop like closing the last window, so the program's own
    // clean-up runs. It is in place before the setup step can run, since that step already makes
    // the program visible to others (the desktop's link handler).
    const auto end_loop = +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        // Keeps the source installed, so both ids are still valid when they are removed after the
        // loop.
        return G_SOURCE_CONTINUE;
    };
    // GLib calls this from the main loop and not inside the signal itself, so quitting the loop
    // from it is allowed.
    const guint terminate = g_unix_signal_add(SIGTERM, end_loop, m_state->loop);
    const guint interrupt = g_unix_signal_add(SIGINT, end_loop, m_state->loop);
    if (m_state->settings.on_ready) {
        // Posted instead of called, so the setup step runs inside the loop, where it can rely on
        // dialogs and posted work being served.
        m_state->post([state = m_state] { state->settings.on_ready(); });
    }
    m_state->queue->open();
    g_main_loop_run(m_state->loop);
    // With the loop ended nothing would drain the queue any more.
    m_state->queue->close();
    // A window still open here, as after a signal or request_exit, may have had no delete event,
    // so its state is saved now. Those closed by their button were saved in on_delete.
    for (const auto& window : m_state->windows) {
        if (!window->destroyed) {
            m_state->save_window_state(*window);
        }
    }
    g_source_remove(terminate);
    g_source_remove(interrupt);
    return m_state->exit_status.load();
}

void GtkWindowShell::post_to_main_thread(std::function<void()> work) {
    m_state->post(std::move(work));
}

std::optional<WindowDescription> GtkWindowShell::find_window(std::string_view label) const {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::nullopt;
    }
    // The labels are copied, so the description stays good after the window has closed.
    return WindowDescription{window->label, {window->webview_label}};
}

ChildWebViewHost* GtkWindowShell::main_web_view_host() {
    ShellWindow* window = m_state->find(main_window_label);
    // Borrowed from the window. Null once the main window is destroyed or before it has been
    // opened.
    return window == nullptr ? nullptr : window->child_views.get();
}

std::expected<void, std::string> GtkWindowShell::focus_window(std::string_view label) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Each step covers a different case: the first a hidden window, the second a minimized one,
    // and the third raises the window and asks for focus.
    gtk_widget_show(window->window);
    gtk_window_deiconify(GTK_WINDOW(window->window));
    gtk_window_present(GTK_WINDOW(window->window));
    return {};
}

std::expected<void, std::string> GtkWindowShell::create_window(const WindowRequest& request) {
    // Labels are unique among live windows, since find and the other methods that take one rely on
    // it; the label of a destroyed window is free again.
    if (m_state->find(request.label) != nullptr) {
        return std::unexpected("a window labelled " + request.label + " already exists");
    }
    // Like the main window, with the system's own title bar and close button.
    MainWindowSettings settings;
    settings.label = request.label;
    settings.title = request.title;
    settings.page = request.page;
    // Requested sizes are in fractional logical pixels and are rounded to whole ones: 640.4
    // becomes 640.
    settings.width = whole_pixels(request.inner_size.width);
    settings.height = whole_pixels(request.inner_size.height);
    settings.minimum_width = whole_pixels(request.minimum_inner_size.width);
    settings.minimum_height = whole_pixels(request.minimum_inner_size.height);
    settings.decorations = MainWindowSettings::Decorations::System;
    settings.behaviour.centred = request.centred;
    settings.behaviour.visible = request.visible;
    // A window made hidden does not ask for the focus when it is mapped later either.
    settings.behaviour.focus = request.visible;
    settings.icon = m_state->settings.main_window.icon;
    m_state->open_window(std::move(settings));
    return {};
}

std::expected<void, std::string> GtkWindowShell::show_window(std::string_view label) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    gtk_widget_show_all(window->window);
    return {};
}

std::expected<void, std::string> GtkWindowShell::hide_window(std::string_view label) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Hiding does not destroy: the page stays loaded, the label stays taken and the loop goes on
    // even if no other window is left.
    gtk_widget_hide(window->window);
    return {};
}

std::expected<void, std::string> GtkWindowShell::destroy_window(std::string_view label) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Goes past the delete event, so the close handlers are not asked and the state is not saved.
    // on_destroy still runs, with its destruction handlers.
    gtk_widget_destroy(window->window);
    return {};
}

std::expected<double, std::string> GtkWindowShell::window_scale_factor(std::string_view label) const {
    return scale_factor(label);
}

std::expected<PhysicalSize, std::string> GtkWindowShell::window_inner_size(std::string_view label) const {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // GTK gives logical pixels, and the result is in physical ones: 800 by 600 at scale 2 is
    // returned as 1600 by 1200.
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
    const int scale = std::max(gtk_widget_get_scale_factor(window->window), 1);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

std::expected<void, std::string> GtkWindowShell::set_window_inner_size(std::string_view label,
                                                                       LogicalSize size) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Logical pixels are what GTK takes, so no scale is applied here, unlike in set_inner_size.
    // GTK still holds the result within the window's size limits.
    gtk_window_resize(GTK_WINDOW(window->window), whole_pixels(size.width), whole_pixels(size.height));
    return {};
}

std::expected<void, std::string> GtkWindowShell::set_window_minimum_inner_size(std::string_view label,
                                                                               LogicalSize size) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Stored in the window's settings, because apply_size_limits reads them there and sends the
    // maximum along with the new minimum.
    window->settings.minimum_width = whole_pixels(size.width);
    window->settings.minimum_height = whole_pixels(size.height);
    apply_size_limits(*window);
    return {};
}

std::expected<void, std::string> GtkWindowShell::on_window_close_requested(std::string_view label,
                                                                           CloseRequestHandler handler) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // on_delete walks a copy of this list, so a handler attached while a close is being decided is
    // first asked at the next one.
    window->close_handlers.push_back(std::move(handler));
    return {};
}

std::expected<void, std::string> GtkWindowShell::on_window_destroyed(std::string_view label,
                                                                     DestructionHandler handler) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Handlers run in the order they were attached, after the window has been marked destroyed, so
    // find no longer returns it to them.
    window->destruction_handlers.push_back(std::move(handler));
    return {};
}

// Picks the operation by the command's name, and either answers the call or hands it on to whoever
// will. `allowed_values` matters just to open_url.
void GtkWindowShell::run_shell_operation(IpcCall call, std::vector<nlohmann::json> allowed_values) {
    // A copy, because `call` is moved away below while the name is still needed next to it.
    const std::string command = call.message.command;
    if (command == operation::application_version) {
        call.take_answer().succeed(m_state->settings.application_version);
    } else if (command == operation::open_url) {
        // The payload is a variant; when it holds something other than JSON the pointer is null,
        // and the call fails like one without a `url`.
        const nlohmann::json* payload = std::get_if<nlohmann::json>(&call.message.payload);
        const std::optional<std::string> url =
            payload != nullptr && payload->is_object() ? text_member(*payload, "url") : std::nullopt;
        if (!url) {
            call.take_answer().fail("invalid args `url` for command `open_url`: expected a string");
            return;
        }
        // One matching pattern is enough. An empty list refuses each address, and a value without
        // a `url` text matches nothing.
        bool allowed = false;
        for (const nlohmann::json& value : allowed_values) {
            const std::optional<std::string> pattern =
                value.is_object() ? text_member(value, "url") : std::nullopt;
            allowed = allowed || (pattern && url_matches_pattern(*url, *pattern));
        }
        if (!allowed) {
            call.take_answer().fail("Not allowed to open url " + *url);
            return;
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
            // Copied before g_clear_error frees the message.
            std::string text = error != nullptr ? error->message : "the desktop could not open it";
            g_clear_error(&error);
            call.take_answer().fail("Failed to open url: " + text);
            return;
        }
        call.take_answer().succeed(nullptr);
    } else if (command == operation::release_resource) {
        call.take_answer().succeed(nullptr);
    } else if (command == operation::update_check || command == operation::update_download ||
               command == operation::update_install) {
        if (!m_state->settings.run_update_operation) {
            call.take_answer().fail("Updater is not configured");
            return;
        }
        // The call goes along with its answer, so answering is up to the update operation from
        // here on.
        m_state->settings.run_update_operation(std::move(call), command);
    } else if (command.starts_with("shell:window-")) {
        m_state->window_operation(std::move(call));
    } else {
        call.take_answer().fail("Command " + command + " not found");
    }
}

void GtkWindowShell::request_exit(LoopEnd end, int exit_status) {
    // Stored before the quit is posted, so run reads the new value once the loop has ended. For a
    // restart the status passed in is ignored.
    m_state->exit_status = end == LoopEnd::Restart ? restart_exit_status : exit_status;
    // The captured pointer keeps State alive until the work has run. Quitting through the queue
    // lets this be asked for away from the main thread.
    m_state->post([state = m_state] {
        if (state->loop != nullptr) {
            g_main_loop_quit(state->loop);
        }
    });
}

void GtkWindowShell::show_message_dialog(std::string_view title, std::string_view text, MessageKind kind) {
    // The dialog is shown without a parent when the main window is gone or not yet open.
    ShellWindow* main = m_state->find(m_state->settings.main_window.label);
    const GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(main != nullptr ? GTK_WINDOW(main->window) : nullptr, GTK_DIALOG_MODAL, type,
                               GTK_BUTTONS_OK, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    // Blocks this method in a nested main loop until the dialog is closed, while other callbacks
    // on the main thread go on running.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Returns at once. `done` is called later from the main loop, with the chosen folder or with
// nothing when the dialog was cancelled.
void GtkWindowShell::pick_folder(FolderDialog dialog, FolderChosen done) {
    ShellWindow* main = m_state->find(m_state->settings.main_window.label);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        dialog.title.c_str(), main != nullptr ? GTK_WINDOW(main->window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    if (dialog.start) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dialog.start->c_str());
    }
    // The response handler is a plain C function without captures, so the callback travels on the
    // heap and the handler deletes it after calling it.
    auto* callback = new FolderChosen(std::move(done));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         auto* finish = static_cast<FolderChosen*>(data);
                         std::optional<std::filesystem::path> folder;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                             // A chosen folder with no local path gives null here, and `done` then
                             // gets nothing, just as after a cancel.
                             if (name != nullptr) {
                                 folder = std::filesystem::path(name);
                                 g_free(name);
                             }
                         }
                         (*finish)(std::move(folder));
                         delete finish;
                         // Drops the reference made when the dialog was created; until then that
                         // reference is what keeps it alive.
                         g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Works like pick_folder: it returns at once, and `done` hears the outcome later through the
// response handler.
void GtkWindowShell::choose_save_location(SaveDialog dialog, SaveChosen done) {
    ShellWindow* main = m_state->find(m_state->settings.main_window.label);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, main != nullptr ? GTK_WINDOW(main->window) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
    gtk_file_chooser_set_current_name(file_chooser, dialog.suggested_name.c_str());
    for (const FileFilter& each : dialog.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, each.name.c_str());
        for (const std::string& extension : each.extensions) {
            // The extension comes without its dot, so `png` becomes the pattern `*.png`.
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(file_chooser, filter);
    }
    auto* callback = new SaveChosen(std::move(done));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         auto* finish = static_cast<SaveChosen*>(data);
                         std::optional<SaveLocation> location;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             // Set as soon as the dialog is accepted, so a choice without a local
                             // path still differs from a cancel: `done` gets a location whose path
                             // was not filled in.
                             location.emplace();
                             GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                             // Null for a file that has no path on this machine, such as one on a
                             // remote mount.
                             gchar* path = file != nullptr ? g_file_get_path(file) : nullptr;
                             if (path != nullptr) {
                                 location->local_path = std::filesystem::path(path);
                                 g_free(path);
                             }
                             if (file != nullptr) {
                                 g_object_unref(file);
                             }
                         }
                         (*finish)(std::move(location));
                         delete finish;
                         g_object_unref(dialog);
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Writes the visible part of a web view to a PNG file. `done` is called at once when there is no
// such view, and otherwise from the main loop when the snapshot is finished.
void GtkWindowShell::capture_web_view(std::string_view webview_label, std::filesystem::path png,
                                      std::function<void(std::expected<void, std::string>)> done) {
    ShellWindow* window = m_state->find_by_webview(webview_label);
    if (window == nullptr) {
        done(std::unexpected(std::string(window_not_found)));
        return;
    }
    // Holds what the C callback needs, since that cannot capture anything itself.
    struct Capture {
        std::filesystem::path png;
        std::function<void(std::expected<void, std::string>)> done;
    };
    webkit_web_view_get_snapshot(
        window->web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the heap object back, so it is freed on each of the ways out below.
            std::unique_ptr<Capture> capture(static_cast<Capture*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) {
                std::string text = error != nullptr ? error->message : "no snapshot";
                g_clear_error(&error);
                capture->done(std::unexpected(text));
                return;
            }
            const cairo_status_t status = cairo_surface_write_to_png(surface, capture->png.c_str());
            // Released before the status is looked at, so the failed path does not have to do it.
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS) {
                capture->done(std::unexpected(std::string(cairo_status_to_string(status))));
                return;
            }
            capture->done({});
        },
        new Capture{std::move(png), std::move(done)});
}

// Gives each monitor's area without panels and docks, in physical pixels. The list is empty when
// no display is open.
std::vector<ScreenArea> GtkWindowShell::monitor_work_areas() const {
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return areas;
    }
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        // Position and size are both multiplied by that monitor's own scale: an area at x 1920
        // that is 1920 wide gives 3840 and 3840 at scale 2.
        areas.push_back({area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                         static_cast<std::uint32_t>(area.height * scale)});
    }
    return areas;
}

std::expected<std::optional<ScreenArea>, std::string> GtkWindowShell::current_monitor_work_area(
    std::string_view label) const {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    GdkWindow* native = gtk_widget_get_window(window->window);
    GdkDisplay* display = gdk_display_get_default();
    // A window that is not realized has no native window and so is on no monitor yet. That is an
    // empty result, not an error; the error is kept for an unknown label.
    if (native == nullptr || display == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return ScreenArea{area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                      static_cast<std::uint32_t>(area.height * scale)};
}

std::expected<ScreenPoint, std::string> GtkWindowShell::outer_position(std::string_view label) const {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    int x = 0;
    int y = 0;
    // This position includes the frame that a window manager puts around the window, which
    // inner_position leaves out.
    gtk_window_get_position(GTK_WINDOW(window->window), &x, &y);
    const int scale = gtk_widget_get_scale_factor(window->window);
    return ScreenPoint{x * scale, y * scale};
}

std::expected<ScreenPoint, std::string> GtkWindowShell::inner_position(std::string_view label) const {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    GdkWindow* native = gtk_widget_get_window(window->window);
    // Before the window is realized there is no native window to ask, so the outer position stands
    // in.
    if (native == nullptr) {
        return outer_position(label);
    }
    int x = 0;
    int y = 0;
    // Gives the screen position of the native window itself, inside the window manager's frame.
    gdk_window_get_origin(native, &x, &y);
    const int scale = gtk_widget_get_scale_factor(window->window);
    return ScreenPoint{x * scale, y * scale};
}

std::expected<double, std::string> GtkWindowShell::scale_factor(std::string_view label) const {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    return static_cast<double>(gtk_widget_get_scale_factor(window->window));
}

std::expected<void, std::string> GtkWindowShell::set_inner_size(std::string_view label, std::uint32_t width,
                                                                std::uint32_t height) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    // Kept at 1 or above because it is divided by below, and unsigned to match the sizes.
    const auto scale = static_cast<std::uint32_t>(std::max(gtk_widget_get_scale_factor(window->window), 1));
    // Takes physical pixels and cuts off what does not divide: 1601 at scale 2 becomes 800. A
    // result of zero is raised to 1, since GTK needs a positive size.
    gtk_window_resize(GTK_WINDOW(window->window), static_cast<gint>(std::max(width / scale, 1u)),
                      static_cast<gint>(std::max(height / scale, 1u)));
    return {};
}

std::expected<void, std::string> GtkWindowShell::set_outer_position(std::string_view label,
                                                                    ScreenPoint position) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    const int scale = std::max(gtk_widget_get_scale_factor(window->window), 1);
    // Whole-number division drops the rest towards zero, so at scale 2 both 101 and 100 become 50,
    // and -101 becomes -50.
    gtk_window_move(GTK_WINDOW(window->window), position.x / scale, position.y / scale);
    return {};
}

// Applies just the two flags from the saved state; size and position are not touched here. No
// file, one that cannot be read and a label without an entry all count as success with nothing to
// do.
std::expected<void, std::string> GtkWindowShell::restore_maximized_and_full_screen(std::string_view label) {
    ShellWindow* window = m_state->find(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found));
    }
    if (!m_state->settings.window_state_file) {
        return {};
    }
    const auto saved = read_window_state(*m_state->settings.window_state_file);
    if (!saved) {
        return {};
    }
    const auto found = saved->find(std::string(label));
    if (found == saved->end()) {
        return {};
    }
    if (found->second.maximized) {
        gtk_window_maximize(GTK_WINDOW(window->window));
    }
    // Checked apart from the maximized flag, so a window saved with both gets both, and leaving
    // full screen brings it back maximized.
    if (found->second.fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window->window));
    }
    return {};
}

}  // namespace zuvo::platform::shell::gtk
