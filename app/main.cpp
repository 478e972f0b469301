#include <iostream>

#include "app/command_line.hpp"
#include "app/context/application_context.hpp"
#include "app/dispatch/command_catalog.hpp"
#include "app/headless_application.hpp"
#include "app/window_application.hpp"

int main(int argc, char** argv) {
    const zuvo::app::CommandLine line = zuvo::app::parse_command_line(argc, argv);
    const zuvo::app::context::ApplicationContext context = zuvo::app::context::generate_app_context();
    if (line.shell == zuvo::app::ShellKind::HeadlessStdio) {
        return zuvo::app::run_headless_application(std::cin, std::cout, context,
                                                   zuvo::app::dispatch::dispatcher_commands(),
                                                   zuvo::app::headless_end_of_input_grace);
    }
    return zuvo::app::run_window_application(line, context, zuvo::app::dispatch::dispatcher_commands());
}
