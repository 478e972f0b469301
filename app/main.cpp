#include <iostream>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/command_line.hpp"
#include "app/assembly/headless_application.hpp"
#include "app/assembly/window_application.hpp"
#include "app/context/application_context.hpp"
#include "app/startup/run_application.hpp"
#include "platform/shell/gtk/standalone_error_dialog.hpp"

int main(int argc, char** argv) {
    namespace assembly = zuvo::app::assembly;
    namespace startup = zuvo::app::startup;
    const assembly::CommandLine line = assembly::parse_command_line(argc, argv);
    const auto command_names = assembly::interface_command_names();
    startup::run_application({
        .command_names = command_names,
        // Start-up fails before any window exists, so the dialog stands alone; the headless shell
        // reports on standard error only.
        .show_error = line.shell == assembly::ShellKind::Window
                          ? startup::ErrorDialog(zuvo::platform::shell::gtk::show_standalone_error_dialog)
                          : startup::ErrorDialog(),
        .run =
            [&line](const zuvo::app::context::ApplicationContext& context,
                    const startup::StartUpHandOver& start_up) {
                if (line.shell == assembly::ShellKind::HeadlessStdio) {
                    return assembly::run_headless_application(
                        std::cin, std::cout, context, assembly::dispatcher_commands(),
                        assembly::headless_end_of_input_grace, start_up, line.arguments);
                }
                return assembly::run_window_application(line, context, assembly::dispatcher_commands(),
                                                        start_up);
            },
    });
}
