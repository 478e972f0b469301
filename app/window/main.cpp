/*
 * Parses the command line and hands it to the window program.
 */
#include "app/assembly/command_line.hpp"
#include "app/assembly/window_program.hpp"

int main(int argc, char** argv) {
    zuvo::app::assembly::run_window_program(zuvo::app::assembly::parse_command_line(argc, argv));
}
