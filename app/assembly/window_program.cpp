#include "app/assembly/window_program.hpp"

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/program_main.hpp"
#include "app/assembly/window_application.hpp"

namespace zuvo::app::assembly {

void run_window_program(const CommandLine& line, const WindowTestHooks& hooks) {
    run_program(line, [&line, &hooks](const context::ApplicationContext& context,
                                      const startup::StartUpHandOver& start_up) {
        return run_window_application(line, context, dispatcher_commands(), start_up, hooks);
    });
}

}  // namespace zuvo::app::assembly
