#include <iostream>

#include "app/command_line.hpp"
#include "app/context/application_context.hpp"
#include "app/dispatch/command_catalog.hpp"
#include "app/headless_application.hpp"
#include "app/startup/run_application.hpp"

int main(int argc, char** argv) {
    const zuvo::app::CommandLine line = zuvo::app::parse_command_line(argc, argv);
    zuvo::app::startup::run_application({
        // Neither shell shows dialogs yet: the headless one has no display, the window one is not built.
        .show_error = nullptr,
        .run =
            [&line](const zuvo::app::context::ApplicationContext& context,
                    const zuvo::app::startup::StartUpHandOver& start_up) {
                if (line.shell == zuvo::app::ShellKind::HeadlessStdio) {
                    return zuvo::app::run_headless_application(
                        std::cin, std::cout, context, zuvo::app::dispatch::dispatcher_commands(),
                        zuvo::app::headless_end_of_input_grace, start_up);
                }
                std::cerr << "Zuvo: the window shell is not built yet; run zuvo --ipc-stdio\n";
                return 1;
            },
    });
}
