#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/startup/fatal_start_error.hpp"

namespace zuvo::app::startup {

enum class RunEvent { Ready, ExitRequested, Exit };

enum class PageLoadEvent { Started, Finished };

enum class WindowEvent {
    CloseRequested,
    Destroyed,
    Resized,
    ScaleFactorChanged,
    Moved,
    FocusChanged,
    DragAndDrop,
    ThemeChanged,
};

// The stop steps of the services that a main-page load, the main window's events and the exit
// reach, each filled in by its service when that service is part of the program. A step left
// empty belongs to a service this build does not have, and is skipped.
struct ServiceStops {
    std::function<void()> clear_uploads;
    std::function<void()> shut_down_image_clipboard;
    std::function<void()> kill_host_processes;
    std::function<void()> close_host_mcp_servers;
    std::function<void()> close_browser_views;
    std::function<std::expected<void, std::string>()> close_terminals;
    std::function<void()> cancel_pairing;
    std::function<void()> cancel_huddle;
    std::function<void()> release_app_agents;
    // Forgets the frames the page had opened for plugins' pages.
    std::function<void()> close_plugin_frames;
    // The browser module's own step on a main-page load: counts the load and closes its views.
    std::function<void()> browser_main_page_load;
    // The browser module's own step on every event of the main window; it runs last.
    std::function<void(WindowEvent)> browser_main_window_event;
};

// What the application does as the window shell's event loop lives: every hook runs on the main
// thread and reacts to the main window only (label "main").
class RunEvents {
public:
    explicit RunEvents(ServiceStops stops) : m_stops(std::move(stops)) {}

    void on_run_event(RunEvent event) const;
    void on_page_load(std::string_view webview_label, PageLoadEvent event) const;
    void on_window_event(std::string_view window_label, WindowEvent event) const;

    // Stops transfers, the clipboard, plugin processes and endpoints, child views and
    // terminals, in that order, each whatever became of the one before.
    void exit_cleanup() const;

    // The sign-out's forced quit: the exit clean-up, then the fatal report with exit status 1.
    [[noreturn]] void quit_for_sign_out(const ErrorDialog& dialog) const;

private:
    ServiceStops m_stops;
};

inline constexpr std::string_view sign_out_quit_text =
    "Zuvo had to quit to sign out safely. Open Zuvo again to continue.";

// The main window's requests that bring it to the front; each gives the shell's description of
// a failure.
class MainWindowControls {
public:
    virtual ~MainWindowControls() = default;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> unminimize() = 0;
    virtual std::expected<void, std::string> set_focus() = 0;
};

// Show, unminimize, focus; the first failure ends it and is returned.
std::expected<void, std::string> focus_main_window(MainWindowControls& window);

}  // namespace zuvo::app::startup
