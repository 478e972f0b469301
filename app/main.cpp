#include <iostream>
#include <string>

#include "app/command_line.hpp"
#include "app/window_application.hpp"

int main(int argc, char** argv) {
    const zuvo::app::CommandLine line = zuvo::app::parse_command_line(argc, argv);
    if (line.shell == zuvo::app::ShellKind::HeadlessStdio) {
        // Until the dispatcher lands, every line is read and nothing is answered.
        std::string message;
        while (std::getline(std::cin, message)) {
        }
        return 0;
    }
    return zuvo::app::run_window_application(line);
}
