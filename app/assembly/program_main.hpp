#pragma once

#include <functional>
#include <string_view>

#include "app/assembly/command_line.hpp"
#include "app/context/application_context.hpp"
#include "app/startup/run_application.hpp"

namespace zuvo::app::assembly {

// The program of the window, built beside this one.
inline constexpr std::string_view window_program_name = "zuvo-window";

// Runs the window once start-up has run; returns the exit status.
using WindowRun =
    std::function<int(const context::ApplicationContext& context, const startup::StartUpHandOver& start_up)>;

// The whole program for a command line: the demo build's trust, start-up, then `window` or the
// headless shell; ends the process with its exit status.
[[noreturn]] void run_program(const CommandLine& line, const WindowRun& window);

// Replaces this process with the window program beside it, given the same arguments, so that the
// web engine is loaded only by a run that opens a window; a program that cannot be started ends
// the process like a failed start.
[[noreturn]] void hand_over_to_window_program(int argc, char** argv);

}  // namespace zuvo::app::assembly
