#include "app/assembly/window_program.hpp"

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/program_main.hpp"
#include "app/assembly/window_application.hpp"
#include "platform/shell/gtk/gtk_software_drawing.hpp"

namespace zuvo::app::assembly {

void run_window_program(const CommandLine& line, const WindowTestHooks& hooks) {
    // Set while the program is still one thread: changing the environment later could free what
    // another thread is reading.
    std::optional<platform::shell::gtk::SoftwareDrawingStart> software_drawing(std::in_place);
    run_program(line, [&line, &hooks, &software_drawing](const context::ApplicationContext& context,
                                                         const startup::StartUpHandOver& start_up) {
        return run_window_application(line, context, dispatcher_commands(), start_up, hooks,
                                      &software_drawing);
    });
}

}  // namespace zuvo::app::assembly
