#include <iostream>

#include "app/command_line.hpp"
#include "app/context/application_context.hpp"
#include "app/dispatch/command_catalog.hpp"
#include "app/headless_application.hpp"
#include "app/startup/run_application.hpp"
#include "app/window_application.hpp"
#include "platform/shell/gtk/standalone_error_dialog.hpp"

int main(int argc, char** argv) {
    const zuvo::app::CommandLine line = zuvo::app::parse_command_line(argc, argv);
    zuvo::app::startup::run_application({
        // Start-up fails before any window exists, so the dialog stands alone; the headless shell
        // reports on standard error only.
        .show_error =
            line.shell == zuvo::app::ShellKind::Window
                ? zuvo::app::startup::ErrorDialog(zuvo::platform::shell::gtk::show_standalone_error_dialog)
                : zuvo::app::startup::ErrorDialog(),
        .run =
            [&line](const zuvo::app::context::ApplicationContext& context,
                    const zuvo::app::startup::StartUpHandOver& start_up) {
                if (line.shell == zuvo::app::ShellKind::HeadlessStdio) {
                    return zuvo::app::run_headless_application(
                        std::cin, std::cout, context, zuvo::app::dispatch::dispatcher_commands(),
                        zuvo::app::headless_end_of_input_grace, start_up, line.arguments);
                }
                return zuvo::app::run_window_application(
                    line, context, zuvo::app::dispatch::dispatcher_commands(), start_up);
            },
    });
}
