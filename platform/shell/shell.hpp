#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/repeated_arguments.hpp"
#include "core/json/writer.hpp"
#include "core/json/written_json.hpp"
#include "platform/shell/child_web_view.hpp"

// What the application core needs of a window shell. Two shells implement it: the GTK one with
// real windows and web views, and the headless one that speaks IPC over standard input and
// output. Nothing here names a toolkit, so the core can be built and tested without one.
namespace zuvo::platform::shell {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view huddle_window_label = "huddle";

using ChannelId = std::uint64_t;
using CallbackId = std::uint64_t;

// A raw request body, for the commands that upload or download bytes.
struct RawBody {
    std::vector<std::byte> bytes;
};

// Request headers by name as the page sent them; raw-body commands take their parameters here.
using RequestHeaders = std::map<std::string, std::string>;

using Payload = std::variant<nlohmann::json, RawBody>;

// Whether the calling page shows the application's own content (served from the asset table)
// or something from elsewhere. Only local pages are granted anything.
enum class PageOrigin { Local, Remote };

// One call from a page, as the shell received it.
struct IpcMessage {
    std::string command;
    CallbackId callback = 0;
    // The id the page rejects through; shells that answer both outcomes under `callback` keep it
    // only to hand it back.
    std::optional<CallbackId> error;
    Payload payload = nlohmann::json::object();
    // The arguments of a JSON payload whose text repeated a key, which their decoders refuse.
    json::RepeatedArguments repeated_arguments;
    RequestHeaders headers;
    nlohmann::json options = nlohmann::json::object();
    std::string webview_label{main_window_label};
    // The label of the window that holds the calling web view.
    std::string window_label{main_window_label};
    PageOrigin origin = PageOrigin::Local;
    // The capability of the plugin frame that sent the call, as that frame's bridge reported it
    // from the frame's isolated script world; absent for the application's own page. Scripts of
    // the page cannot set it: no member of the payload reaches it.
    std::optional<std::string> plugin_frame;
};

enum class AnswerKind { Success, Failure };

// Whether a page still takes the events of a channel, and how many bytes of events sent to it it
// has not yet taken.
struct ChannelBacklog {
    bool open = true;
    std::size_t untaken_bytes = 0;
};

// The page that made a call, as seen by the code that answers it. Answers and channel events
// arrive as written JSON text, which the shell puts into its message unchanged. Implementations
// are safe to use from any thread: asynchronous commands answer from the runtime's workers.
class PageConnection {
public:
    virtual ~PageConnection() = default;
    virtual void answer(CallbackId callback, std::optional<CallbackId> error, AnswerKind kind,
                        json::WrittenJson value) = 0;
    virtual void send_channel_event(ChannelId channel, json::WrittenJson event) = 0;
    // Closed once the page reloaded, navigated away or closed, or the output ended; a
    // connection that cannot tell stays open with nothing untaken.
    [[nodiscard]] virtual ChannelBacklog channel_backlog() const { return {}; }
    // A successful answer of raw bytes, which both shells hand to the page as binary data. A
    // connection without a binary form answers them as a JSON string of their standard base64.
    virtual void answer_bytes(CallbackId callback, std::optional<CallbackId> error, std::string bytes);
};

// The one-shot answer of a call. Answering twice is ignored, so a call is answered exactly once;
// a call dropped without an answer is the caller's bug, which the shell reports as it sees fit.
// A JSON value is written as json::dump writes it (object keys in ascending byte order); written
// text is passed on as it is.
class CallAnswer {
public:
    CallAnswer(std::shared_ptr<PageConnection> page, CallbackId callback, std::optional<CallbackId> error)
        : m_page(std::move(page)), m_callback(callback), m_error(error) {}
    CallAnswer(CallAnswer&&) noexcept = default;
    CallAnswer& operator=(CallAnswer&&) noexcept = default;
    CallAnswer(const CallAnswer&) = delete;
    CallAnswer& operator=(const CallAnswer&) = delete;

    void succeed(const nlohmann::json& value) {
        send(AnswerKind::Success, json::WrittenJson(json::dump(value)));
    }
    // A template, so that a braced list still makes a JSON value.
    template <std::same_as<json::WrittenJson> Written>
    void succeed(Written value) {
        send(AnswerKind::Success, std::move(value));
    }
    // Raw bytes, handed to the page as binary data.
    void succeed_with_bytes(std::string bytes) {
        if (m_page == nullptr) {
            return;
        }
        auto page = std::move(m_page);
        m_page = nullptr;
        page->answer_bytes(m_callback, m_error, std::move(bytes));
    }
    void fail(const nlohmann::json& value) {
        send(AnswerKind::Failure, json::WrittenJson(json::dump(value)));
    }
    template <std::same_as<json::WrittenJson> Written>
    void fail(Written value) {
        send(AnswerKind::Failure, std::move(value));
    }
    [[nodiscard]] bool answered() const { return m_page == nullptr; }

private:
    void send(AnswerKind kind, json::WrittenJson value) {
        if (m_page == nullptr) {
            return;
        }
        auto page = std::move(m_page);
        m_page = nullptr;
        page->answer(m_callback, m_error, kind, std::move(value));
    }

    std::shared_ptr<PageConnection> m_page;
    CallbackId m_callback;
    std::optional<CallbackId> m_error;
};

// An event channel that a page handed over as a command argument. Events arrive at the page in
// the order they are sent: a JSON value as json::dump writes it, written text as it is. Copies
// share the page.
class EventChannel {
public:
    EventChannel(std::shared_ptr<PageConnection> page, ChannelId id) : m_page(std::move(page)), m_id(id) {}
    void send(const nlohmann::json& event) const { send(json::WrittenJson(json::dump(event))); }
    // A template, so that a braced list still makes a JSON value.
    template <std::same_as<json::WrittenJson> Written>
    void send(Written event) const {
        m_page->send_channel_event(m_id, std::move(event));
    }
    [[nodiscard]] ChannelId id() const { return m_id; }
    [[nodiscard]] ChannelBacklog backlog() const { return m_page->channel_backlog(); }

private:
    std::shared_ptr<PageConnection> m_page;
    ChannelId m_id;
};

// A channel reference inside a payload is the object {"channel": N}; both shells' page layers
// write it so.
inline std::optional<ChannelId> read_channel_reference(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 1) {
        return std::nullopt;
    }
    const auto member = value.find("channel");
    if (member == value.end() || !member->is_number_unsigned()) {
        return std::nullopt;
    }
    return member->get<ChannelId>();
}

// A call on its way to the core: the message, the page to answer and to stream events to.
struct IpcCall {
    IpcMessage message;
    std::shared_ptr<PageConnection> page;

    [[nodiscard]] CallAnswer take_answer() const { return CallAnswer(page, message.callback, message.error); }
};

// The core's entry for every call; the shell invokes it on the main thread.
using IpcHandler = std::function<void(IpcCall)>;

// One request of a custom URI scheme that the core serves, as a web view made it.
struct SchemeRequest {
    std::string method;
    std::string uri;
    RequestHeaders headers;
    // The web view that sent it and the page it showed then, when the shell could tell.
    std::optional<std::string> webview_label;
    std::optional<std::string> webview_url;
};

struct SchemeAnswer {
    std::uint16_t status = 200;
    // Sent as given, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Takes the one answer of a scheme request, from any thread; a second answer is ignored. A
// responder dropped unanswered fails the request.
class SchemeResponder {
public:
    virtual ~SchemeResponder() = default;
    virtual void respond(SchemeAnswer answer) = 0;
};

// Serves a custom URI scheme. The shell calls it on the main thread, where it must not wait:
// it hands the work elsewhere and answers later through the responder.
class SchemeHandler {
public:
    virtual ~SchemeHandler() = default;
    virtual void handle(SchemeRequest request, std::shared_ptr<SchemeResponder> responder) = 0;
};

struct WindowDescription {
    std::string label;
    // Every web view the window holds; a window made with a single web view of its own label
    // lists just that one.
    std::vector<std::string> webview_labels;
};

enum class LoopEnd { Quit, Restart };

// Window sizes as the person sees them (logical pixels) and as the screen counts them (physical
// pixels, logical times the window's scale factor).
struct LogicalSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// A further top-level window showing one of the application's pages in a web view of the
// window's own label, on the same web context as the main window.
struct WindowRequest {
    std::string label;
    // The page among the application's own, such as "huddle.html".
    std::string page;
    std::string title;
    LogicalSize inner_size;
    LogicalSize minimum_inner_size;
    // Centred in the work area of the screen; placed by the system otherwise.
    bool centred = false;
    bool visible = true;
};

// What a close-request handler decides: the window closes unless one handler keeps it.
enum class CloseDecision { Close, KeepOpen };
using CloseRequestHandler = std::function<CloseDecision()>;
// Runs once, after the window is gone.
using DestructionHandler = std::function<void()>;

inline constexpr std::string_view window_not_found_text = "window not found";
inline constexpr std::string_view no_further_windows_text = "This window shell makes no further windows";

// The native folder dialog: its title and, when there is one, the folder it opens at.
struct FolderDialog {
    std::string title;
    std::optional<std::filesystem::path> start;
};
using FolderChosen = std::function<void(std::optional<std::filesystem::path>)>;

struct FileFilter {
    std::string name;
    // Without the dot: "png".
    std::vector<std::string> extensions;
};

struct SaveDialog {
    std::string suggested_name;
    std::vector<FileFilter> filters;
};

// Where the person chose to save; `local_path` is empty for a location that is no local file.
struct SaveLocation {
    std::optional<std::filesystem::path> local_path;
};
using SaveChosen = std::function<void(std::optional<SaveLocation>)>;

// The shell's own operations that pages may call (through the access table, like the
// application's commands). The shell answers them itself.
namespace operation {
// Every operation name starts so; no application command does.
inline constexpr std::string_view prefix = "shell:";
inline constexpr std::string_view application_version = "shell:app-version";
inline constexpr std::string_view open_url = "shell:opener-open-url";
inline constexpr std::string_view release_resource = "shell:resources-close";
inline constexpr std::string_view update_check = "shell:updater-check";
inline constexpr std::string_view update_download = "shell:updater-download";
inline constexpr std::string_view update_install = "shell:updater-install";
inline constexpr std::string_view window_close = "shell:window-close";
inline constexpr std::string_view window_internal_toggle_maximize = "shell:window-internal-toggle-maximize";
inline constexpr std::string_view window_minimize = "shell:window-minimize";
inline constexpr std::string_view window_start_dragging = "shell:window-start-dragging";
inline constexpr std::string_view window_toggle_maximize = "shell:window-toggle-maximize";
}  // namespace operation

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Runs the main loop on the calling thread, delivering every page call to `on_call` on that
    // thread, until a quit or restart is requested or the shell's input ends. Returns the process
    // exit status.
    virtual int run(IpcHandler on_call) = 0;

    // Queues work for the main thread; safe from any thread. Work never runs on the posting
    // thread: posted before the loop runs it waits for the loop, and once the loop has ended it
    // is dropped unrun, releasing what it holds (a promise it would have kept breaks).
    virtual void post_to_main_thread(std::function<void()> work) = 0;

    // The windows that exist now; call on the main thread.
    [[nodiscard]] virtual std::optional<WindowDescription> find_window(std::string_view label) const = 0;
    virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;

    // Further windows and their handlers, on the main thread like every window operation. An
    // unknown label fails with "window not found"; a shell that makes no further windows (the
    // tests' stand-ins) knows none. Handlers run on the main thread too; a window destroyed by
    // `destroy_window` goes at once, without a close request.
    virtual std::expected<void, std::string> create_window(const WindowRequest&) {
        return std::unexpected(std::string(no_further_windows_text));
    }
    virtual std::expected<void, std::string> show_window(std::string_view) { return missing_window(); }
    virtual std::expected<void, std::string> hide_window(std::string_view) { return missing_window(); }
    virtual std::expected<void, std::string> destroy_window(std::string_view) { return missing_window(); }
    [[nodiscard]] virtual std::expected<double, std::string> window_scale_factor(std::string_view) const {
        return missing_window();
    }
    [[nodiscard]] virtual std::expected<PhysicalSize, std::string> window_inner_size(std::string_view) const {
        return missing_window();
    }
    virtual std::expected<void, std::string> set_window_inner_size(std::string_view, LogicalSize) {
        return missing_window();
    }
    virtual std::expected<void, std::string> set_window_minimum_inner_size(std::string_view, LogicalSize) {
        return missing_window();
    }
    virtual std::expected<void, std::string> on_window_close_requested(std::string_view,
                                                                       CloseRequestHandler) {
        return missing_window();
    }
    virtual std::expected<void, std::string> on_window_destroyed(std::string_view, DestructionHandler) {
        return missing_window();
    }

    // Runs one of the shell's own operations for a call that the access table let through.
    // `allowed_values` are the scope values of the matched grants (for the URL opener, the URL
    // patterns it may open). The shell answers the call.
    virtual void run_shell_operation(IpcCall call, std::vector<nlohmann::json> allowed_values) = 0;

    // Opens the native folder dialog over the main window; `done` gets the chosen folder, or
    // nothing when the person cancels. A shell without a display has no dialog and gives nothing.
    // Call on the main thread.
    virtual void pick_folder(FolderDialog dialog, FolderChosen done) {
        static_cast<void>(dialog);
        done(std::nullopt);
    }

    // Opens the native save dialog over the main window, which asks before replacing a file;
    // `done` gets the chosen location, or nothing when the person dismisses it. A shell without a
    // display has no dialog and gives nothing. Call on the main thread.
    virtual void choose_save_location(SaveDialog dialog, SaveChosen done) {
        static_cast<void>(dialog);
        done(std::nullopt);
    }

    // The main window's web view as the parent of child views, while it exists; a shell without
    // one has none. Call on the main thread.
    virtual ChildWebViewHost* main_web_view_host() { return nullptr; }

    // A blocking error dialog with one OK button over the main window, where a display exists;
    // returns once it is closed. A shell without a display shows nothing. Call on the main thread.
    virtual void show_error_dialog(std::string_view title, std::string_view message) {
        static_cast<void>(title);
        static_cast<void>(message);
    }

    // Ends the main loop; safe from any thread. A restart ends it with the restart status and has
    // the program started again.
    virtual void request_exit(LoopEnd end, int exit_status) = 0;

private:
    static std::unexpected<std::string> missing_window() {
        return std::unexpected(std::string(window_not_found_text));
    }
};

// The exit status with which a restart ends the loop.
inline constexpr int restart_exit_status = 2147483647;

}  // namespace zuvo::platform::shell
