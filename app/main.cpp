#include <iostream>
#include <string>

#include "app/command_line.hpp"

int main(int argc, char** argv) {
    const zuvo::app::CommandLine line = zuvo::app::parse_command_line(argc, argv);
    if (line.shell == zuvo::app::ShellKind::HeadlessStdio) {
        // Until the dispatcher lands, every line is read and nothing is answered.
        std::string message;
        while (std::getline(std::cin, message)) {
        }
        return 0;
    }
    std::cerr << "Zuvo: the window shell is not built yet; run zuvo --ipc-stdio\n";
    return 1;
}
