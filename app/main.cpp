#include "app/assembly/command_line.hpp"
#include "app/assembly/program_main.hpp"

int main(int argc, char** argv) {
    zuvo::app::assembly::run_program(zuvo::app::assembly::parse_command_line(argc, argv));
}
