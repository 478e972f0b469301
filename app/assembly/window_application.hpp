#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "app/assembly/command_line.hpp"
#include "app/assembly/window_test_hooks.hpp"
#include "app/context/application_context.hpp"
#include "app/context/asset_table.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/startup/run_application.hpp"
#include "platform/shell/gtk/gtk_software_drawing.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"

namespace zuvo::app::assembly {

// Runs Zuvo in its GTK window: hands the arguments to a copy that already runs, or opens the
// main window and serves the interface until the window closes. Returns the exit status. A given
// software drawing start ends once the toolkit and the web engine have started, before any
// process is started from here.
int run_window_application(
    const CommandLine& line, const context::ApplicationContext& context,
    std::span<const dispatch::DispatcherCommand> commands, const startup::StartUpHandOver& start_up = {},
    const WindowTestHooks& hooks = {},
    std::optional<platform::shell::gtk::SoftwareDrawingStart>* software_drawing = nullptr);

// The answer of local://localhost/ for a path: the table's file after the route fallbacks, a
// page with its content-security policy.
std::optional<platform::shell::gtk::LocalResponse> interface_response(
    const context::AssetTable& table, std::string_view path, std::string_view content_security_policy);

// Where the web views keep their data and caches: inside the local data folder the erase removes.
platform::shell::gtk::WebStorageFolders web_view_storage(const std::filesystem::path& local_data_folder);

// The shell's settings for the context's main window, serving `table`.
platform::shell::gtk::GtkShellSettings window_shell_settings(const context::ApplicationContext& context,
                                                             const context::AssetTable& table);

}  // namespace zuvo::app::assembly
