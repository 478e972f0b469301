#include "app/headless_application.hpp"

#include <memory>

#include "app/application_runtime.hpp"
#include "app/deep_link_host.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/dispatch/managed_state_table.hpp"
#include "app/notifications.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace zuvo::app {

int run_headless_application(std::istream& input, std::ostream& output,
                             const context::ApplicationContext& context,
                             std::span<const dispatch::DispatcherCommand> commands,
                             std::chrono::milliseconds end_of_input_grace,
                             const startup::StartUpHandOver& start_up, std::vector<std::string> arguments) {
    // A script's session never ends because another copy runs, and never disturbs it; it takes
    // second copies' links only when it is the copy that runs. It has no desktop integration, so
    // it leaves the desktop's handler of the scheme alone.
    DeepLinkHost deep_links(context, std::move(arguments), nullptr);
    deep_links.claim_single_instance(platform::shell::WhenAnotherCopyRuns::KeepThem);

    const auto runtime = start_application_runtime();
    if (!runtime) {
        return runtime_failure_status;
    }

    platform::shell::headless::HeadlessShell shell(input, output, end_of_input_grace);
    auto states = std::make_shared<dispatch::ManagedStates>();
    start_up.register_start_up_states(*states);
    dispatch::register_managed_states(*states, dispatch::StatePhase::StartUp);
    dispatch::register_managed_states(*states, dispatch::StatePhase::SetupStep);
    startup::StartUpHandOver hand_over = start_up;
    hand_over.setup_services.read_launch_deep_link = [&deep_links, &shell, &states] {
        deep_links.read_launch_deep_link(shell, *states);
    };
    hand_over.run_setup_step(*states);

    dispatch::CommandDispatcher dispatcher(commands, states, shell, command_runtime_of(*runtime), {});
    dispatch::CommandGateway gateway(context.access_table, dispatcher, shell);
    deep_links.attach(shell);
    const int status =
        shell.run([&gateway](platform::shell::IpcCall call) { gateway.receive(std::move(call)); });
    start_up.run_events->on_run_event(startup::RunEvent::Exit);
    deep_links.stop();
    // Notification outcomes may bring the main window forward; none may arrive once the shell goes.
    if (auto notifications = states->find<Notifications>()) {
        notifications->stop_service();
    }
    dispatcher.cancel_running_commands();
    runtime->stop();
    return status;
}

}  // namespace zuvo::app
