/*
 * Picks the shell from the command line: a window request goes to the window program first, and
 * control reaching the end runs the program here.
 */
#include "app/assembly/command_line.hpp"
#include "app/assembly/program_main.hpp"

int main(int argc, char** argv) {
    const auto line = zuvo::app::assembly::parse_command_line(argc, argv);
    if (line.shell == zuvo::app::assembly::ShellKind::Window) {
        zuvo::app::assembly::hand_over_to_window_program(argc, argv);
    }
    zuvo::app::assembly::run_program(line, {});
}
