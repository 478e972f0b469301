#pragma once

#include "app/assembly/command_line.hpp"
#include "app/assembly/window_test_hooks.hpp"

namespace zuvo::app::assembly {

// The whole program with the GTK window as its window. Only the end-to-end test program gives
// the window hooks.
[[noreturn]] void run_window_program(const CommandLine& line, const WindowTestHooks& hooks = {});

}  // namespace zuvo::app::assembly
