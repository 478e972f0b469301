#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image/rgba_image.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/window_behaviour.hpp"
#include "platform/shell/window_state.hpp"

namespace zuvo::platform::shell::gtk {

// One answer of the application's `local` scheme.
struct LocalResponse {
    unsigned status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Serves a path of local://localhost/ (the path as requested, with its leading "/"); nothing
// means not found. Runs on the main thread.
using LocalSchemeHandler = std::function<std::optional<LocalResponse>(std::string_view path)>;

struct MainWindowSettings {
    std::string label{main_window_label};
    std::string title;
    int width = 1200;
    int height = 800;
    int minimum_width = 480;
    int minimum_height = 400;
    std::optional<int> maximum_width;
    std::optional<int> maximum_height;
    enum class Decorations { System, None } decorations = Decorations::None;
    // The page inside local://localhost/.
    std::string page = "index.html";
    WindowBehaviour behaviour;
    // The window's icon; the system's own when absent.
    std::optional<image::RgbaImage> icon;
};

enum class PageLoad { Started, Finished };
enum class WindowEvent { CloseRequested, Destroyed, Resized, Moved, ScaleFactorChanged, FocusChanged };

// Where the web views keep the pages' website data (local storage, IndexedDB, cookies) and their
// caches (the HTTP cache among them).
struct WebStorageFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// What a page's request for capture devices asks for.
struct DeviceUse {
    bool microphone = false;
    bool camera = false;
};

struct GtkShellSettings {
    std::string application_version;
    // Never the web engine's own default folders, which no erase of the application's reaches:
    // without folders of the application's own, the pages keep nothing beyond the run.
    std::optional<WebStorageFolders> web_storage;
    MainWindowSettings main_window;
    LocalSchemeHandler serve_local;
    // Further URI schemes served on the application's web context, each registered before the
    // main window exists as secure and CORS-enabled; their requests reach the handler on the
    // main thread, and the answer is given back there, whichever thread responds.
    std::vector<std::pair<std::string, std::shared_ptr<SchemeHandler>>> scheme_handlers;
    // The capability of the plugin frame whose document was served at that address, handed to
    // the frame's bridge once; without it no plugin frame can call.
    std::function<std::optional<std::string>(std::string_view frame_address)> claim_plugin_frame;
    // Whether the frame of that capability is still open: once the page has let it go, the
    // frame's channels are closed and whatever was on its way to it is dropped. Called from any
    // thread; without it a frame stays open as long as its page.
    std::function<bool(std::string_view capability)> plugin_frame_open;
    // Lets a WebDriver (WebKitWebDriver) drive the main window: the web context allows automation
    // and hands the main window's web view to the driver's session. Set only by the test program
    // that an end-to-end test starts as the driver's browser; Zuvo itself never sets it.
    bool automation = false;
    // The pages' microphones and cameras are the web engine's generated stand-ins instead of the
    // system's devices, for a display that has none. Set only by the end-to-end test program;
    // Zuvo itself never sets it.
    bool mock_capture_devices = false;
    // A server certificate (PEM) the pages' connections accept from 127.0.0.1 though no trusted
    // authority signed it: only a demo build has one, for the loopback peers it was built for.
    std::optional<std::string> loopback_server_certificate_pem;
    // Page script injected into the main frame of the application's own pages before theirs.
    std::string window_controls_script;
    // Runs once on the main thread when the loop is first ready, after the main window exists.
    std::function<void()> on_ready;
    std::function<void(std::string_view webview_label, std::string_view url, PageLoad)> on_page_load;
    std::function<void(std::string_view window_label, WindowEvent)> on_window_event;
    // The shell's own update operations; without it they fail.
    std::function<void(IpcCall, std::string_view operation)> run_update_operation;
    // Where the window-state service keeps the size, position, maximized and full-screen state
    // of the windows it records; saved when such a window is asked to close and when the loop
    // ends. The saved state is never applied when a window is made: the core restores it.
    std::optional<std::filesystem::path> window_state_file;
    // Decides a page's request for the microphone or the camera (true allows it), from the
    // requesting web view's label and whether its current page is the application's own (nothing
    // when its address cannot be read). Without it every such request is refused; other kinds of
    // permission keep the web engine's own default.
    std::function<bool(std::string_view webview_label, DeviceUse use, std::optional<PageOrigin> page)>
        allow_devices;
    // Which windows, by label, are recorded; without it none is.
    std::function<bool(std::string_view window_label)> records_window_state;
};

enum class MessageKind { Information, Warning, Error };

// The window shell on GTK 3 and WebKitGTK: real windows, the application's pages served from
// `local://localhost/`, IPC through a script message handler. Every method but
// post_to_main_thread and request_exit belongs to the main thread.
class GtkWindowShell final : public WindowShell {
public:
    // Fails with the text a person sees when no display can be opened.
    static std::expected<std::unique_ptr<GtkWindowShell>, std::string> create(GtkShellSettings settings);
    ~GtkWindowShell() override;

    int run(IpcHandler on_call) override;
    void post_to_main_thread(std::function<void()> work) override;
    [[nodiscard]] std::optional<WindowDescription> find_window(std::string_view label) const override;
    std::expected<void, std::string> focus_window(std::string_view label) override;
    ChildWebViewHost* main_web_view_host() override;
    std::expected<void, std::string> create_window(const WindowRequest& request) override;
    std::expected<void, std::string> show_window(std::string_view label) override;
    std::expected<void, std::string> hide_window(std::string_view label) override;
    std::expected<void, std::string> destroy_window(std::string_view label) override;
    [[nodiscard]] std::expected<double, std::string> window_scale_factor(
        std::string_view label) const override;
    [[nodiscard]] std::expected<PhysicalSize, std::string> window_inner_size(
        std::string_view label) const override;
    std::expected<void, std::string> set_window_inner_size(std::string_view label, LogicalSize size) override;
    std::expected<void, std::string> set_window_minimum_inner_size(std::string_view label,
                                                                   LogicalSize size) override;
    std::expected<void, std::string> on_window_close_requested(std::string_view label,
                                                               CloseRequestHandler handler) override;
    std::expected<void, std::string> on_window_destroyed(std::string_view label,
                                                         DestructionHandler handler) override;
    void run_shell_operation(IpcCall call, std::vector<nlohmann::json> allowed_values) override;
    void request_exit(LoopEnd end, int exit_status) override;

    // A blocking native message dialog; with no window to sit on it stands alone.
    void show_message_dialog(std::string_view title, std::string_view text, MessageKind kind);
    void show_error_dialog(std::string_view title, std::string_view message) override {
        show_message_dialog(title, message, MessageKind::Error);
    }
    void pick_folder(FolderDialog dialog, FolderChosen done) override;
    void choose_save_location(SaveDialog dialog, SaveChosen done) override;
    // Writes what the web view shows as a PNG file; `done` runs on the main thread.
    void capture_web_view(std::string_view webview_label, std::filesystem::path png,
                          std::function<void(std::expected<void, std::string>)> done);

    // Window geometry for restoring a saved place; each fails with "window not found" for an
    // unknown label.
    [[nodiscard]] std::vector<ScreenArea> monitor_work_areas() const;
    [[nodiscard]] std::expected<std::optional<ScreenArea>, std::string> current_monitor_work_area(
        std::string_view label) const;
    [[nodiscard]] std::expected<ScreenPoint, std::string> outer_position(std::string_view label) const;
    [[nodiscard]] std::expected<ScreenPoint, std::string> inner_position(std::string_view label) const;
    [[nodiscard]] std::expected<double, std::string> scale_factor(std::string_view label) const;
    std::expected<void, std::string> set_inner_size(std::string_view label, std::uint32_t width,
                                                    std::uint32_t height);
    std::expected<void, std::string> set_outer_position(std::string_view label, ScreenPoint position);
    // Applies the saved maximized and full-screen state of a window (nothing else).
    std::expected<void, std::string> restore_maximized_and_full_screen(std::string_view label);

    struct State;

private:
    explicit GtkWindowShell(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::platform::shell::gtk
