#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "app/dispatch/command_table.hpp"

namespace zuvo::app::assembly {

// Every name the dispatcher knows, in byte order, each marked with how it runs and whether it is
// built.
std::span<const dispatch::DispatcherCommand> dispatcher_commands();

// Names the access table grants although no table handles them: calling them gets the
// not-found answer.
std::span<const std::string_view> unhandled_permitted_command_names();

// The six names that the browser table answers.
std::span<const std::string_view> browser_command_names();

// Every command the interface may call: the dispatcher's, the browser table's and the unhandled
// ones, in byte order of the names.
std::vector<std::string_view> interface_command_names();

}  // namespace zuvo::app::assembly
