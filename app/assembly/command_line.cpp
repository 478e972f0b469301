/*
 * Splits the command line into the program's own switch, which picks the shell, and the remaining
 * arguments, kept in their order.
 */
#include "app/assembly/command_line.hpp"

#include <string_view>

namespace zuvo::app::assembly {

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine line;
    // Starts at 1 because argv[0] is the program's name.
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--ipc-stdio") {
            line.shell = ShellKind::HeadlessStdio;
        } else {
            line.arguments.emplace_back(argument);
        }
    }
    return line;
}

}  // namespace zuvo::app::assembly
