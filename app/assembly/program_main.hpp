#pragma once

#include "app/assembly/command_line.hpp"
#include "app/assembly/window_test_hooks.hpp"

namespace zuvo::app::assembly {

// The whole program for a command line: the demo build's trust, start-up, then the window or
// the headless shell; ends the process with its exit status. Only the end-to-end test program
// gives the window hooks.
[[noreturn]] void run_program(const CommandLine& line, const WindowTestHooks& hooks = {});

}  // namespace zuvo::app::assembly
