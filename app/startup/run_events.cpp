/*
 * Turns events of the window shell into stop steps of the services. The page and window hooks
 * filter by label and event, then run a fixed sequence from one shared set of steps. Some steps
 * belong to several sequences, so clearing uploads, for one, can run on a page load and again at
 * exit.
 */
#include "app/startup/run_events.hpp"

#include <iostream>

namespace zuvo::app::startup {

namespace {

constexpr std::string_view main_label = "main";

// Calling an empty std::function would throw std::bad_function_call, so the test is what lets a
// step be left out.
void run_step(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

}  // namespace

void RunEvents::on_run_event(RunEvent event) const {
    // The ready event belongs to the shell, which runs the setup step itself.
    if (event == RunEvent::Exit) {
        exit_cleanup();
    }
}

void RunEvents::exit_cleanup() const {
    run_step(m_stops.clear_uploads);
    run_step(m_stops.shut_down_image_clipboard);
    run_step(m_stops.kill_host_processes);
    run_step(m_stops.close_host_mcp_servers);
    run_step(m_stops.close_browser_views);
    // Kept apart from run_step because it returns a result; its failure is logged and nothing
    // more.
    if (m_stops.close_terminals) {
        if (const auto closed = m_stops.close_terminals(); !closed) {
            std::cerr << "Terminal shutdown failed: " << closed.error() << "\n";
        }
    }
}

void RunEvents::quit_for_sign_out(const ErrorDialog& dialog) const {
    // The clean-up has to come first, since the fatal report does not return.
    exit_cleanup();
    fatal_start_error(sign_out_quit_text, dialog);
}

void RunEvents::on_page_load(std::string_view webview_label, PageLoadEvent event) const {
    // Finished stops nothing, so whatever the new page has begun by then is left alone.
    if (webview_label != main_label || event != PageLoadEvent::Started) {
        return;
    }
    run_step(m_stops.cancel_pairing);
    run_step(m_stops.clear_uploads);
    run_step(m_stops.cancel_huddle);
    run_step(m_stops.kill_host_processes);
    run_step(m_stops.close_host_mcp_servers);
    run_step(m_stops.release_app_agents);
    run_step(m_stops.close_plugin_frames);
    run_step(m_stops.browser_main_page_load);
}

void RunEvents::on_window_event(std::string_view window_label, WindowEvent event) const {
    if (window_label != main_label) {
        return;
    }
    // A close request followed by the destruction cancels pairing twice, while uploads and the
    // huddle go on until the window is really gone.
    if (event == WindowEvent::CloseRequested || event == WindowEvent::Destroyed) {
        run_step(m_stops.cancel_pairing);
    }
    if (event == WindowEvent::Destroyed) {
        run_step(m_stops.clear_uploads);
        run_step(m_stops.cancel_huddle);
    }
    if (m_stops.browser_main_window_event) {
        m_stops.browser_main_window_event(event);
    }
}

std::expected<void, std::string> focus_main_window(MainWindowControls& window) {
    if (auto shown = window.show(); !shown) {
        return shown;
    }
    if (auto restored = window.unminimize(); !restored) {
        return restored;
    }
    return window.set_focus();
}

}  // namespace zuvo::app::startup
