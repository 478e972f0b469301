#pragma once

#include <chrono>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/assembly/managed_state_table.hpp"
#include "app/context/application_context.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/startup/run_application.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::assembly {

// How long the end of the input waits for calls still running before it answers them as stopped.
inline constexpr std::chrono::milliseconds headless_end_of_input_grace{10'000};

// What the save dialogs of a headless run answer: nothing (dismissed) unless the test host says.
struct HeadlessDialogs {
    std::optional<platform::shell::SaveLocation> save_location;
};

// Runs the application's states, access table and dispatcher behind the headless shell on the
// given streams until the input ends or an exit is requested; returns the exit status.
int run_headless_application(std::istream& input, std::ostream& output,
                             const context::ApplicationContext& context,
                             std::span<const dispatch::DispatcherCommand> commands,
                             std::chrono::milliseconds end_of_input_grace,
                             const startup::StartUpHandOver& start_up = {},
                             std::vector<std::string> arguments = {}, StateOverrides overrides = {},
                             HeadlessDialogs dialogs = {});

}  // namespace zuvo::app::assembly
