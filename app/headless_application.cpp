#include "app/headless_application.hpp"

#include <memory>

#include "app/application_runtime.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/dispatch/managed_state_table.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace zuvo::app {

int run_headless_application(std::istream& input, std::ostream& output,
                             const context::ApplicationContext& context,
                             std::span<const dispatch::DispatcherCommand> commands,
                             std::chrono::milliseconds end_of_input_grace,
                             const startup::StartUpHandOver& start_up) {
    const auto runtime = start_application_runtime();
    if (!runtime) {
        return runtime_failure_status;
    }

    auto states = std::make_shared<dispatch::ManagedStates>();
    start_up.register_start_up_states(*states);
    dispatch::register_managed_states(*states, dispatch::StatePhase::StartUp);
    dispatch::register_managed_states(*states, dispatch::StatePhase::SetupStep);
    start_up.run_setup_step(*states);

    platform::shell::headless::HeadlessShell shell(input, output, end_of_input_grace);
    dispatch::CommandDispatcher dispatcher(commands, states, shell, command_runtime_of(*runtime), {});
    dispatch::CommandGateway gateway(context.access_table, dispatcher, shell);
    const int status =
        shell.run([&gateway](platform::shell::IpcCall call) { gateway.receive(std::move(call)); });
    start_up.run_events->on_run_event(startup::RunEvent::Exit);
    dispatcher.cancel_running_commands();
    runtime->stop();
    return status;
}

}  // namespace zuvo::app
