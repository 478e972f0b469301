/*
 * Runs the desktop window on GTK from start to exit. It first claims the single instance, and
 * leaves at once if another process already holds it. Otherwise it creates the shell, which gets
 * the interface from the embedded assets and passes page calls to an interim router. An atomic
 * pointer to the shell links the instance listener with the window, so that a later launch brings
 * the main window forward.
 */
#include "app/window_application.hpp"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/context/asset_serving.hpp"
#include "app/product.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"
#include "platform/shell/single_instance.hpp"

namespace zuvo::app {
namespace {

namespace shell = platform::shell;

// Until the built-in application context is merged in, the window takes these from here.
constexpr std::string_view interim_application_identifier = "com.zuvo.app.desktop";
// The pieces join into one string, so each one but the last must end in a space to keep sources
// and directives apart.
constexpr std::string_view interim_content_security_policy =
    "default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; connect-src 'self' ipc: wss: "
    "zuvo-media:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https: zuvo-media:; "
    "media-src 'self' blob: zuvo-media: http://127.0.0.1:*";

}  // namespace

// Moves a served asset into the shell's response type. A path the table does not serve gives
// nothing, and the policy header is added only when the served asset carries one.
std::optional<platform::shell::gtk::LocalResponse> interface_response(
    const context::AssetTable& table, std::string_view path, std::string_view content_security_policy) {
    auto served = context::serve_app_asset(table, path, content_security_policy);
    if (!served) {
        return std::nullopt;
    }
    platform::shell::gtk::LocalResponse response;
    response.content_type = std::move(served->content_type);
    response.body = std::move(served->body);
    if (served->content_security_policy) {
        response.headers.emplace_back("Content-Security-Policy", std::move(*served->content_security_policy));
    }
    return response;
}

std::string_view window_content_security_policy() {
    return interim_content_security_policy;
}

namespace {

constexpr std::string_view window_controls_script =
    "window.__ZUVO_WINDOW_CONTROLS__ = { minimize: true, maximize: true };";

std::optional<shell::gtk::LocalResponse> serve_interface(std::string_view path) {
    return interface_response(context::embedded_asset_table(), path, interim_content_security_policy);
}

// Until the dispatcher is merged in: pages of other origins are refused, the shell's own
// operations run, and every other command is unknown.
void route_interim(shell::WindowShell& window_shell, shell::IpcCall call) {
    // Refers into call, so it must not be read once call has been moved to the shell.
    const std::string& command = call.message.command;
    // Checked before the command's name, so a page of another origin gets the same refusal for a
    // shell operation as for an unknown command.
    if (call.message.origin != shell::PageOrigin::Local) {
        call.take_answer().fail("Command " + command + " not allowed by ACL");
        return;
    }
    if (command.starts_with("shell:") && call.message.webview_label == shell::main_window_label) {
        // The two entries are the URL patterns handed to the shell with the operation, one for
        // https and one for http.
        window_shell.run_shell_operation(std::move(call), {{{"url", "https://*"}}, {{"url", "http://*"}}});
        return;
    }
    call.take_answer().fail("Command " + command + " not found");
}

}  // namespace

int run_window_application(const CommandLine& line) {
    // Declared outside the block below so that the listener lives as long as the window runs.
    std::unique_ptr<shell::InstanceListener> instance;
    // Filled once the shell exists; the listener's thread reads it only after that.
    auto running = std::make_shared<std::atomic<shell::WindowShell*>>(nullptr);
    if (const auto socket = shell::single_instance_socket_path(interim_application_identifier)) {
        // With an error code, current_path returns an empty path on failure instead of throwing,
        // so a deleted working directory does not stop the start.
        std::error_code ignored;
        const shell::InstanceArguments mine{line.arguments, std::filesystem::current_path(ignored).string()};
        // The callback holds its own share of the pointer. It finds null before the shell exists
        // and after the run has ended, and then drops the request.
        auto claim = shell::claim_single_instance(*socket, mine, [running](shell::InstanceArguments) {
            shell::WindowShell* window_shell = running->load();
            if (window_shell == nullptr) {
                return;
            }
            // The callback runs on the listener's thread, so the focus change is handed to the
            // main thread.
            window_shell->post_to_main_thread([window_shell] {
                if (auto focused = window_shell->focus_window(shell::main_window_label); !focused) {
                    std::cerr << "Could not focus Zuvo for a deep link: " << focused.error() << "\n";
                }
            });
        });
        // A failed claim is only reported, and the window opens without single-instance handling.
        // Success without a listener means another instance has the socket, so this process ends
        // with status 0.
        if (!claim) {
            std::cerr << "zuvo: single instance: " << claim.error() << "\n";
        } else if (!claim->listener) {
            return 0;
        } else {
            instance = std::move(claim->listener);
        }
    }

    shell::gtk::GtkShellSettings settings;
    settings.application_version = std::string(product_version);
    settings.main_window.title = std::string(product_name);
    settings.serve_local = serve_interface;
    settings.window_controls_script = std::string(window_controls_script);
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    if (!created) {
        std::cerr << "zuvo: " << created.error() << "\n";
        return 1;
    }
    shell::gtk::GtkWindowShell& window_shell = **created;
    *running = &window_shell;
    // Blocks until the window program ends. The router borrows window_shell by reference, which
    // holds because created outlives this call.
    const int status = window_shell.run(
        [&window_shell](shell::IpcCall call) { route_interim(window_shell, std::move(call)); });
    *running = nullptr;
    // Dropped by hand because locals are destroyed in reverse order: the shell in created would
    // otherwise go before the listener whose callback can reach it.
    instance.reset();
    return status;
}

}  // namespace zuvo::app
