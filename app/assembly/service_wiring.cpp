/*
 * Builds the two sets of callbacks that tie start-up and shutdown to the services, so that the
 * startup code need not know their types. wire_service_stops makes the steps for exit and window
 * events, and wire_setup_services those that create services in the setup step. Both work through
 * the shared managed states: setup steps register a service there, and stop steps look it up when
 * they run. Long-running tasks also get the services_end signal, which ends them before the
 * runtime stops.
 */
#include "app/assembly/service_wiring.hpp"

#include <iostream>

#include "app/app_agents/app_agent_host.hpp"
#include "app/app_agents/os_agent_controller.hpp"
#include "app/browser/browser_sessions.hpp"
#include "app/google/google_host.hpp"
#include "app/identity/identity_host.hpp"
#include "app/pairing/pairing_state.hpp"
#include "app/plugin_host/host_mcp_servers.hpp"
#include "app/plugin_host/host_processes.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "app/relay/media/image_clipboard.hpp"
#include "app/relay/media/media_stream_server.hpp"
#include "app/relay/media/upload_expiry.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "app/startup/fatal_start_error.hpp"
#include "app/terminal/terminals.hpp"
#include "platform/clock.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::assembly {

namespace {

void clear_uploads(const dispatch::ManagedStates& states) {
    const auto spools = states.find<relay::media::Spools>();
    const auto uploads = states.find<relay::media::Uploads>();
    // Uploads exists from start-up but Spools only from the setup step, so a run that ends in
    // between has nothing to clear.
    if (spools != nullptr && uploads != nullptr) {
        spools->clear_uploads(*uploads);
    }
}

std::expected<app_agents::AgentControllerInput, std::string> controller_input_of(
    const startup::AgentHostFiles& files) {
    // The first failure wins: if both paths failed, only the reason for the agents file is passed
    // on.
    if (!files.agents_file) {
        return std::unexpected(files.agents_file.error());
    }
    if (!files.legacy_library) {
        return std::unexpected(files.legacy_library.error());
    }
    return app_agents::AgentControllerInput{
        .agents_file = *files.agents_file,
        .legacy_library_folder = *files.legacy_library,
        .no_legacy = files.no_legacy,
    };
}

// The server runs until the run ends, so that no connection outlives the runtime's threads.
platform::Task<void> stop_stream_server_with_run(std::shared_ptr<relay::media::MediaStreamServer> server,
                                                 platform::CancelSignal services_end) {
    // Both parameters are taken by value, so the coroutine's own frame keeps the server and the
    // signal alive while it waits, perhaps for the whole run.
    co_await services_end.wait();
    server->stop();
}

// A close or the window's end closes every view, a resize or a new scale factor hides them (the
// interface shows them again after its layout); the rest leaves them as they are.
void browser_on_main_window_event(browser::BrowserSessions& browser, startup::WindowEvent event) {
    switch (event) {
        case startup::WindowEvent::CloseRequested:
        case startup::WindowEvent::Destroyed:
            browser.close_all();
            return;
        case startup::WindowEvent::Resized:
        case startup::WindowEvent::ScaleFactorChanged:
            browser.hide_all();
            return;
        // These events are listed without a default label, so a compiler with switch warnings can
        // point here when a new event is added.
        case startup::WindowEvent::Moved:
        case startup::WindowEvent::FocusChanged:
        case startup::WindowEvent::DragAndDrop:
        case startup::WindowEvent::ThemeChanged:
            return;
    }
}

}  // namespace

// The run events that hold these callbacks are themselves registered in the states, so a strong
// pointer here would form a cycle and neither would be freed. Each callback therefore locks a weak
// pointer and does nothing when the states are gone or the service was never registered. Looking
// up at call time also lets services be registered after this wiring, as BrowserSessions is.
startup::ServiceStops wire_service_stops(const std::shared_ptr<dispatch::ManagedStates>& states) {
    startup::ServiceStops stops;
    stops.clear_uploads = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            clear_uploads(*alive);
        }
    };
    stops.cancel_pairing = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto pairing = alive->find<pairing::Pairing>()) {
                pairing::pairing_cancel_on_main_close(*pairing);
            }
        }
    };
    stops.cancel_huddle = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto huddles = alive->find<relay::huddle::Huddles>()) {
                relay::huddle::huddle_cancel_current(*huddles);
            }
        }
    };
    stops.shut_down_image_clipboard = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto clipboard = alive->find<relay::media::ImageClipboard>()) {
                clipboard->release();
            }
        }
    };
    stops.release_app_agents = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto host = alive->find<app_agents::AppAgentHost>()) {
                app_agents::app_agent_host_release_all(*host);
            }
        }
    };
    stops.close_terminals = [weak = std::weak_ptr(states)]() -> std::expected<void, std::string> {
        if (const auto alive = weak.lock()) {
            if (const auto terminals = alive->find<terminal::Terminals>()) {
                return terminals->close_all_at_exit();
            }
        }
        // Having no terminals to close counts as success; only close_all_at_exit can report a
        // failure.
        return {};
    };
    stops.kill_host_processes = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto processes = alive->find<plugin_host::HostProcesses>()) {
                processes->kill_all();
            }
        }
    };
    stops.close_host_mcp_servers = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto servers = alive->find<plugin_host::HostMcpServers>()) {
                servers->close_all();
            }
        }
    };
    stops.close_plugin_frames = [weak = std::weak_ptr(states)] {
        if (const auto alive = weak.lock()) {
            if (const auto manager = alive->find<plugins::PluginManager>()) {
                manager->frames->close_all();
            }
        }
    };
    // Wraps a step on the browser sessions in the same two checks, passing on whatever arguments
    // the event brings. A Resized event, for example, reaches browser_on_main_window_event as its
    // second argument and hides the views, while close_all takes none. The inner closure copies
    // the pointer and the step, so it does not depend on this local.
    const auto on_browser = [weak = std::weak_ptr(states)](auto step) {
        return [weak, step](auto... event) {
            if (const auto alive = weak.lock()) {
                if (const auto browser = alive->find<browser::BrowserSessions>()) {
                    step(*browser, event...);
                }
            }
        };
    };
    stops.close_browser_views = on_browser([](browser::BrowserSessions& browser) { browser.close_all(); });
    stops.browser_main_page_load =
        on_browser([](browser::BrowserSessions& browser) { browser.close_on_host_reload(); });
    stops.browser_main_window_event = on_browser(&browser_on_main_window_event);
    return stops;
}

// Unlike the stop steps, these callbacks own the states. They hold the runtime by reference, so it
// must outlive them, and copy the signal, so a cancel on the run's own signal has to reach every
// copy.
startup::SetupServices wire_setup_services(const std::shared_ptr<dispatch::ManagedStates>& states,
                                           platform::Runtime& runtime,
                                           const platform::CancelSignal& services_end,
                                           std::shared_ptr<relay::media::MediaStores> media_stores) {
    startup::SetupServices services;
    // One clock serves the spools, the expiry task and the stream server, so their times can be
    // compared.
    const auto clock = std::make_shared<platform::SteadyClock>();
    services.start_upload_spools = [states,
                                    clock](const std::expected<std::filesystem::path, std::string>& root) {
        // The root is passed on even when it holds an error, so Spools is registered either way.
        states->manage(relay::media::start_upload_spools(root, clock));
    };
    services.start_upload_service = [states, clock, &runtime, services_end] {
        runtime.spawn(relay::media::run_upload_expiry(states, clock, services_end));
    };
    services.start_media_stream_server = [states, clock, &runtime, services_end,
                                          media_stores]() -> std::expected<void, std::string> {
        // Stays null when no identity host is registered; the server is started all the same.
        std::shared_ptr<relay::RelayEventSigner> identity;
        if (const auto host = states->find<identity::IdentityHost>()) {
            identity = std::make_shared<relay::IdentityRelaySigner>(*host, runtime.blocking_pool());
        }
        auto started = relay::media::start_media_stream_server(
            runtime.executor(), {{std::move(identity), &relay::relay_http_client()}, media_stores, clock});
        // Returns before anything is registered or spawned, so a failed start leaves the state
        // absent.
        if (!started) {
            return std::unexpected(platform::os_error_text(started.error()));
        }
        states->manage(*started);
        // The task shares ownership of the server with the states and stops it once services_end
        // fires.
        runtime.spawn(stop_stream_server_with_run(*started, services_end));
        return {};
    };
    // The build's Google client, if any; start-up ends when its HTTP client cannot be made.
    services.new_google_host = [states](const std::expected<std::filesystem::path, std::string>& root) {
        auto host = google::new_google_host(google::built_in_google_host_parts(), root);
        if (!host) {
            // Must not return, since the line below dereferences the result.
            startup::fatal_start_error(host.error(), {});
        }
        states->manage(std::move(*host));
    };
    services.upgrade_saved_agent_identities = [states](const startup::AgentHostFiles& files) {
        app_agents::OsAgentController controller;
        // A failed path travels inside controller_input_of's result, so the upgrade still runs and
        // the host is still registered. Messages go to standard error because standard output
        // carries the calls in a headless run.
        states->manage(std::make_shared<app_agents::AppAgentHost>(app_agents::upgrade_saved_agent_identities(
            files.identities_file, controller_input_of(files), files.no_legacy, controller, std::cerr)));
    };
    return services;
}

}  // namespace zuvo::app::assembly
