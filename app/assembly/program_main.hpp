#pragma once

#include "app/assembly/command_line.hpp"

namespace zuvo::app::assembly {

// The whole program for a command line: the demo build's trust, start-up, then the window or
// the headless shell; ends the process with its exit status.
[[noreturn]] void run_program(const CommandLine& line);

}  // namespace zuvo::app::assembly
