#pragma once

#include <memory>

#include "app/dispatch/command_runtime.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::assembly {

// The exit status of an application whose asynchronous runtime could not start.
inline constexpr int runtime_failure_status = 101;

// Starts the runtime both applications run their commands on; null (with the reason written to
// the error stream) when its threads cannot start.
std::unique_ptr<platform::Runtime> start_application_runtime();

dispatch::CommandRuntime command_runtime_of(platform::Runtime& runtime);

}  // namespace zuvo::app::assembly
