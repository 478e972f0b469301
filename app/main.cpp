#include <iostream>

#include "app/command_line.hpp"
#include "app/context/application_context.hpp"
#include "app/dispatch/command_catalog.hpp"
#include "app/headless_application.hpp"

int main(int argc, char** argv) {
    const zuvo::app::CommandLine line = zuvo::app::parse_command_line(argc, argv);
    if (line.shell == zuvo::app::ShellKind::HeadlessStdio) {
        const zuvo::app::context::ApplicationContext context = zuvo::app::context::generate_app_context();
        return zuvo::app::run_headless_application(std::cin, std::cout, context,
                                                   zuvo::app::dispatch::dispatcher_commands(),
                                                   zuvo::app::headless_end_of_input_grace);
    }
    std::cerr << "Zuvo: the window shell is not built yet; run zuvo --ipc-stdio\n";
    return 1;
}
