/*
 * Runs the desktop application from the single-instance claim to the exit status. It translates
 * the application context into settings for the GTK shell, then hangs callbacks on them that lead
 * page loads, window events, device requests, updates, media and plugin frames back to the core
 * run. These callbacks hold references to the run, the context's assets, the deep link host and
 * the shell pointer, so all of those must outlive the shell. The order matters: the claim comes
 * before the core starts, the settings are complete before the shell is created from them, and the
 * shell pointer is filled in before the loop runs.
 */
#include "app/assembly/window_application.hpp"

#include <boost/asio/post.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/application_runtime.hpp"
#include "app/assembly/core_run.hpp"
#include "app/assembly/shell_main_window.hpp"
#include "app/context/asset_serving.hpp"
#include "app/context/device_permission.hpp"
#include "app/context/loopback_peer_trust.hpp"
#include "app/deep_links/deep_link_host.hpp"
#include "app/identity/identity_host.hpp"
#include "app/plugins/plugin_frame_pages.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/media/media_protocol_request.hpp"
#include "app/relay/media/media_scheme.hpp"
#include "app/startup/main_window_geometry.hpp"
#include "app/startup/storage_locations.hpp"
#include "platform/known_folders.hpp"
#include "platform/shell/app_origin.hpp"
#include "platform/shell/https_fetch.hpp"
#include "platform/shell/running_program.hpp"
#include "platform/shell/updater.hpp"

namespace zuvo::app::assembly {
namespace {

namespace shell = platform::shell;

// The page script of the "window-controls" service: both controls are offered on every desktop.
constexpr std::string_view window_controls_script =
    "window.__ZUVO_WINDOW_CONTROLS__ = { minimize: true, maximize: true };";

// Returns a pointer into the context's own window list, so it holds only as long as that list is
// left unchanged. The first window with the main label wins, and null means that none has it.
const context::WindowSettings* main_window_of(const context::ApplicationContext& context) {
    for (const context::WindowSettings& window : context.windows) {
        if (window.label == shell::main_window_label) {
            return &window;
        }
    }
    return nullptr;
}

// Reads the updater's plugin settings leniently: an entry that is absent or of the wrong JSON type
// is passed over and its field keeps its default, so a malformed configuration does not stop the
// start.
shell::UpdaterSettings updater_settings(const context::ApplicationContext& context) {
    shell::UpdaterSettings settings;
    settings.current_version = context.version;
    if (const auto found = context.plugin_settings.find("updater"); found != context.plugin_settings.end()) {
        const nlohmann::json& updater = found->second;
        if (const auto endpoints = updater.find("endpoints");
            endpoints != updater.end() && endpoints->is_array()) {
            // Non-string items are dropped one by one and the order of the rest is kept: a list of
            // a string, a number and a string gives two endpoints.
            for (const nlohmann::json& endpoint : *endpoints) {
                if (endpoint.is_string()) {
                    settings.endpoints.push_back(endpoint.get<std::string>());
                }
            }
        }
        if (const auto key = updater.find("pubkey"); key != updater.end() && key->is_string()) {
            settings.public_key = key->get<std::string>();
        }
    }
    if (auto program = shell::running_program_path()) {
        settings.installed_program = std::move(*program);
    }
    return settings;
}

// The size limit also picks the time allowance. A limit above 1 << 20 (1048576 bytes) gets 600
// seconds, while one of exactly 1048576 or less gets 30, so small lookups give up early and large
// downloads have time to finish.
std::expected<std::string, std::string> fetch_update_bytes(const std::string& url, std::size_t largest) {
    return shell::fetch_https(url, {largest, std::chrono::seconds(largest > (1 << 20) ? 600 : 30)});
}

// The updater's steps block on the network and the disk, so they run on the blocking pool and
// answer from there.
void run_update_step(shell::Updater& updater, shell::IpcCall call, std::string_view operation,
                     const std::string& current_version) {
    // The answer is taken out of the call first, and each path below then settles it exactly once,
    // with either a success or a failure.
    shell::CallAnswer answer = call.take_answer();
    if (operation == shell::operation::update_check) {
        // A check has three outcomes: an error fails the call, an empty result answers null
        // because there is no release to offer, and a found release answers an object that the
        // page can show next to the running version.
        auto release = updater.check();
        if (!release) {
            answer.fail(release.error());
        } else if (!*release) {
            answer.succeed(nullptr);
        } else {
            answer.succeed({{"version", (*release)->version},
                            {"currentVersion", current_version},
                            {"notes", (*release)->notes},
                            {"date", (*release)->date}});
        }
        return;
    }
    // Names other than the check and the download end in install, so a new operation needs its own
    // branch before this line.
    const auto done = operation == shell::operation::update_download ? updater.download() : updater.install();
    if (done) {
        answer.succeed(nullptr);
    } else {
        answer.fail(done.error());
    }
}

// The setup step runs when the loop is first ready, with the window's own share of it (the
// launch link and the main window's place); page loads and the main window's events go to the
// run events.
void connect_start_up(shell::gtk::GtkShellSettings& settings, const assembly::CoreRun& run,
                      const startup::SetupFolders& folders, deep_links::DeepLinkHost& deep_links,
                      shell::gtk::GtkWindowShell* const& ready_shell) {
    // The pointer is captured by reference because it is still null when this callback is made;
    // the caller fills it in after the shell exists. Capturing its value here would leave it null
    // for good.
    settings.on_ready = [&run, &folders, &deep_links, &ready_shell] {
        startup::SetupServices services = run.setup_services();
        // Without a shell there is no window to place and nothing to hand a launch link to, so the
        // setup step runs with the core's services alone.
        if (ready_shell == nullptr) {
            run.run_setup_step(services);
            return;
        }
        services.read_launch_deep_link = [&deep_links, &ready_shell, &run] {
            deep_links.read_launch_deep_link(*ready_shell, *run.states());
        };
        // The restore service is set only if the main window exists.
        if (ready_shell->find_window(shell::main_window_label)) {
            services.restore_main_window_geometry = [&ready_shell, &folders] {
                ShellMainWindow window(*ready_shell);
                return startup::restore_main_window_geometry(window, folders.application_data);
            };
        }
        run.run_setup_step(services);
    };
    // The run events are fetched once here, and the callback keeps its own handle to them.
    settings.on_page_load = [events = run.run_events()](std::string_view webview_label, std::string_view,
                                                        shell::gtk::PageLoad load) {
        events->on_page_load(webview_label, load == shell::gtk::PageLoad::Started
                                                ? startup::PageLoadEvent::Started
                                                : startup::PageLoadEvent::Finished);
    };
    settings.on_window_event = [events = run.run_events()](std::string_view window_label,
                                                           shell::gtk::WindowEvent event) {
        // There is no default case, so a compiler that warns about unhandled enumerators will
        // point here when the shell gains an event.
        switch (event) {
            case shell::gtk::WindowEvent::CloseRequested:
                return events->on_window_event(window_label, startup::WindowEvent::CloseRequested);
            case shell::gtk::WindowEvent::Destroyed:
                return events->on_window_event(window_label, startup::WindowEvent::Destroyed);
            case shell::gtk::WindowEvent::Resized:
                return events->on_window_event(window_label, startup::WindowEvent::Resized);
            case shell::gtk::WindowEvent::Moved:
                return events->on_window_event(window_label, startup::WindowEvent::Moved);
            case shell::gtk::WindowEvent::ScaleFactorChanged:
                return events->on_window_event(window_label, startup::WindowEvent::ScaleFactorChanged);
            case shell::gtk::WindowEvent::FocusChanged:
                return events->on_window_event(window_label, startup::WindowEvent::FocusChanged);
        }
    };
}

// Relay media reach the pages through "zuvo-media", served by the core with the person's
// identity; the shell registers it on the application's web context before the main window.
// The identity is a managed state registered once the run starts, so each request looks it up.
void register_media_scheme(shell::gtk::GtkShellSettings& settings, const CoreRun& run) {
    platform::Runtime& runtime = run.runtime();
    // Gives null while no identity host is registered. Otherwise each call builds a new signer
    // around the host found at that moment, with the blocking pool passed along, so the run's
    // runtime has to stay alive as long as the handler.
    auto identity = [states = run.states(),
                     &blocking = runtime.blocking_pool()]() -> std::shared_ptr<relay::RelayEventSigner> {
        auto host = states->find<identity::IdentityHost>();
        if (!host) {
            return nullptr;
        }
        return std::make_shared<relay::IdentityRelaySigner>(*host, blocking);
    };
    settings.scheme_handlers.emplace_back(
        std::string(relay::media::media_scheme_name),
        relay::media::zuvo_media_protocol_handler(runtime.executor(), std::move(identity),
                                                  relay::relay_http_client(), run.media_stores()));
}

// Installed plugins' pages run in frames of "zuvo-plugin", which the core serves and whose
// bridges claim the capability of the frame they were served into.
void register_plugin_frames(shell::gtk::GtkShellSettings& settings, const CoreRun& run,
                            const context::AssetTable& assets) {
    // The plugin manager is looked up anew on each call, and the result may be null, so the users
    // of this lookup below test it first.
    auto state = [states = run.states()]() -> std::shared_ptr<plugins::PluginManager> {
        return states->find<plugins::PluginManager>();
    };
    // Yields a capability only if the address names a plugin frame and a manager is present; if
    // either is missing the claim is empty.
    settings.claim_plugin_frame = [state](std::string_view address) -> std::optional<std::string> {
        const auto name = plugins::plugin_frame_name(address);
        const auto manager = state();
        return name && manager ? manager->frames->claim(*name) : std::nullopt;
    };
    // A capability counts as open only while the manager's frames still know it, and with no
    // manager nothing is open.
    settings.plugin_frame_open = [state](std::string_view capability) {
        const auto manager = state();
        return manager && manager->frames->find(capability).has_value();
    };
    // This handler gets the blocking pool's executor, whereas the media handler gets the runtime's
    // main one. The asset table is handed on by reference from the context.
    settings.scheme_handlers.emplace_back(
        std::string(shell::plugin_frame_scheme),
        plugins::plugin_frame_scheme_handler(run.runtime().blocking_pool().get_executor(), state, assets));
}

}  // namespace

// Turns an asset lookup into the shell's response type. A path the table cannot serve gives an
// empty result rather than an error page, which leaves the reply to the caller.
std::optional<shell::gtk::LocalResponse> interface_response(const context::AssetTable& table,
                                                            std::string_view path,
                                                            std::string_view content_security_policy) {
    auto served = context::serve_app_asset(table, path, content_security_policy);
    if (!served) {
        return std::nullopt;
    }
    shell::gtk::LocalResponse response;
    response.content_type = std::move(served->content_type);
    response.body = std::move(served->body);
    // The policy header is sent only if the lookup returned a policy with the asset; the policy
    // passed in is not attached here directly.
    if (served->content_security_policy) {
        response.headers.emplace_back("Content-Security-Policy", std::move(*served->content_security_policy));
    }
    return response;
}

// Data and cache go into two separate folders side by side under the local data folder.
shell::gtk::WebStorageFolders web_view_storage(const std::filesystem::path& local_data_folder) {
    return {local_data_folder / std::string(startup::web_view_data_folder_name),
            local_data_folder / std::string(startup::web_view_cache_folder_name)};
}

namespace {

// A request is allowed only when every device it asks for is allowed to that window's page.
bool allow_devices(std::string_view webview_label, shell::gtk::DeviceUse use,
                   std::optional<shell::PageOrigin> page) {
    const auto allowed = [&](context::DevicePermission kind) {
        return context::decide_device_permission(kind, webview_label, page) ==
               context::PermissionDecision::Allow;
    };
    // A device that was not asked for passes without a decision. With microphone and camera both
    // requested and only the microphone allowed, the result is false; a request for the microphone
    // alone never consults the camera's decision.
    return (!use.microphone || allowed(context::DevicePermission::Microphone)) &&
           (!use.camera || allowed(context::DevicePermission::Camera));
}

}  // namespace

// Builds the part of the shell settings that follows from the context alone; callbacks that need a
// running core are added later by the caller. The asset table is kept by reference inside the
// settings, so it must outlive both them and the shell made from them.
shell::gtk::GtkShellSettings window_shell_settings(const context::ApplicationContext& context,
                                                   const context::AssetTable& table) {
    shell::gtk::GtkShellSettings settings;
    settings.application_version = context.version;
    settings.allow_devices = allow_devices;
    // If the context describes no main window, the shell's own defaults stay in place, though the
    // icon below is still set.
    if (const context::WindowSettings* main = main_window_of(context)) {
        settings.main_window.label = main->label;
        settings.main_window.title = main->title;
        settings.main_window.page = main->page;
        // The shell takes whole numbers, so the casts cut off any fraction: 800.7 would become
        // 800.
        settings.main_window.width = static_cast<int>(main->size.width);
        settings.main_window.height = static_cast<int>(main->size.height);
        settings.main_window.minimum_width = static_cast<int>(main->minimum_size.width);
        settings.main_window.minimum_height = static_cast<int>(main->minimum_size.height);
        settings.main_window.decorations = main->decorations
                                               ? shell::gtk::MainWindowSettings::Decorations::System
                                               : shell::gtk::MainWindowSettings::Decorations::None;
        // The maximum is optional, and both of its fields stay at their defaults if none is
        // configured.
        if (main->maximum_size) {
            settings.main_window.maximum_width = static_cast<int>(main->maximum_size->width);
            settings.main_window.maximum_height = static_cast<int>(main->maximum_size->height);
        }
        settings.main_window.behaviour = main->behaviour;
    }
    settings.main_window.icon = context.default_window_icon;
    // The policy is copied into the callback, while the table is only referenced.
    settings.serve_local = [&table, policy = context.content_security_policy](std::string_view path) {
        return interface_response(table, path, policy);
    };
    settings.window_controls_script = std::string(window_controls_script);
    if (const std::string_view certificate = context::built_in_test_server_certificate_pem();
        !certificate.empty()) {
        settings.loopback_server_certificate_pem = std::string(certificate);
    }
    return settings;
}

// Returns the process's exit status. The locals are destroyed in reverse order, so the shell goes
// first, then the pointer its callbacks watch, then the run and last the deep link host. Keep the
// declarations in this order, since the callbacks refer to the earlier ones.
int run_window_application(const CommandLine& line, const context::ApplicationContext& context,
                           std::span<const dispatch::DispatcherCommand> commands,
                           const startup::StartUpHandOver& start_up, const WindowTestHooks& hooks,
                           std::optional<platform::shell::gtk::SoftwareDrawingStart>* software_drawing) {
    deep_links::DeepLinkHost deep_links(context, line.arguments, [&context] {
        return deep_links::register_desktop_deep_link_schemes(context);
    });
    // The claim is made before the core starts, so a copy that hands over to a running one leaves
    // with status 0 without having started a core of its own.
    if (deep_links.claim_single_instance(shell::WhenAnotherCopyRuns::HandOver) ==
        deep_links::InstanceRole::HandedOver) {
        return 0;
    }

    const auto run = CoreRun::start(context, commands, start_up, hooks.overrides);
    if (!run) {
        return runtime_failure_status;
    }
    auto updater = std::make_shared<shell::Updater>(updater_settings(context), fetch_update_bytes);

    // Stays null until the shell has been created; the ready callback watches this very variable.
    shell::gtk::GtkWindowShell* ready_shell = nullptr;
    shell::gtk::GtkShellSettings settings = window_shell_settings(context, *context.assets);
    settings.automation = hooks.automation;
    settings.mock_capture_devices = hooks.mock_capture_devices;
    // A certificate from the test hooks replaces the built-in one set by the general settings.
    if (hooks.loopback_server_certificate_pem) {
        settings.loopback_server_certificate_pem = hooks.loopback_server_certificate_pem;
    }
    connect_start_up(settings, *run, start_up.setup_folders, deep_links, ready_shell);
    // With no local data folder, the web storage setting keeps its default.
    if (start_up.local_data_folder) {
        settings.web_storage = web_view_storage(*start_up.local_data_folder);
    }
    const auto configuration = platform::known_folder(platform::KnownFolder::RoamingData);
    // The state file and its recording rule are set together or not at all, because without the
    // folder there is no place to write to.
    if (configuration) {
        settings.window_state_file =
            *configuration / context.identifier / std::string(shell::window_state_file_name);
        settings.records_window_state = records_window_state;
    }
    settings.run_update_operation = [&blocking = run->runtime().blocking_pool(), updater,
                                     version = context.version](shell::IpcCall call,
                                                                std::string_view operation) {
        // The operation name is copied into a string because the view may not outlive this
        // callback, and the call is moved in, which is why the task is mutable. The shared updater
        // keeps the same object across check, download and install, and alive while a step is
        // queued.
        boost::asio::post(blocking, [updater, version, call = std::move(call),
                                     operation = std::string(operation)]() mutable {
            run_update_step(*updater, std::move(call), operation, version);
        });
    };
    // Both registrations must come before the shell is created, since the settings are moved into
    // it and later changes would not reach it.
    register_media_scheme(settings, *run);
    register_plugin_frames(settings, *run, *context.assets);
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    // Reset as soon as the creation attempt is over, before its result is looked at, so it ends on
    // the failure path too. Callers that have no such start pass null.
    if (software_drawing != nullptr) {
        software_drawing->reset();
    }
    if (!created) {
        std::cerr << "failed to build Zuvo Foundation: " << created.error() << "\n";
        return runtime_failure_status;
    }
    shell::gtk::GtkWindowShell& window_shell = **created;
    // Must happen before the loop runs; otherwise the ready callback would see null and skip the
    // launch link and the window's place.
    ready_shell = &window_shell;
    const int status = run_core(window_shell, *run, deep_links, SetupMoment::WhenLoopReady);
    // A restart is requested through a special exit status. If the restart call returns, its text
    // is printed and the process ends with 1 instead of passing that special status on.
    if (status == shell::restart_exit_status) {
        std::cerr << shell::restart_running_program(line.arguments) << "\n";
        return 1;
    }
    return status;
}

}  // namespace zuvo::app::assembly
