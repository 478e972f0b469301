// The main window as the program opens it, for the footprint script: the built-in context, the
// interface from the asset table, the web views' storage in a folder of the script's choosing.
// Prints "loaded <milliseconds>" once the first page has loaded, then idles until it is ended.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/window_application.hpp"
#include "app/context/application_context.hpp"
#include "platform/shell/gtk/gtk_software_drawing.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"

int main(int argc, char** argv) {
    namespace shell = zuvo::platform::shell;
    const auto started = std::chrono::steady_clock::now();
    // As the window program does, from its first moment until the shell has started.
    std::optional<shell::gtk::SoftwareDrawingStart> software_drawing(std::in_place);
    const zuvo::app::context::ApplicationContext context =
        zuvo::app::context::generate_app_context(zuvo::app::assembly::interface_command_names());
    shell::gtk::GtkShellSettings settings =
        zuvo::app::assembly::window_shell_settings(context, *context.assets);
    if (argc > 1) {
        settings.web_storage = zuvo::app::assembly::web_view_storage(argv[1]);
    }
    bool reported = false;
    settings.on_page_load = [&](std::string_view, std::string_view, shell::gtk::PageLoad load) {
        if (load != shell::gtk::PageLoad::Finished || reported) {
            return;
        }
        reported = true;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::cout << "loaded " << elapsed.count() << std::endl;
    };
    auto created = shell::gtk::GtkWindowShell::create(std::move(settings));
    software_drawing.reset();
    if (!created) {
        std::cerr << created.error() << "\n";
        return 1;
    }
    // No core behind the page: every call is answered, as a build without that command would.
    return (*created)->run(
        [](shell::IpcCall call) { call.take_answer().fail("not part of the footprint host"); });
}
