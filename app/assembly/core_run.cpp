/*
 * Carries one run of the application from its runtime to its exit status. CoreRun::start makes the
 * runtime and gathers the parts both shells share; run_core then fills the managed states, chains
 * two dispatchers behind a gateway, blocks in the shell's loop and winds the run down. The stop
 * steps find their targets through the shared managed states, and the runtime stops last because
 * the work being ended runs on its threads.
 */
#include "app/assembly/core_run.hpp"

#include "app/assembly/application_runtime.hpp"
#include "app/assembly/managed_state_table.hpp"
#include "app/assembly/service_wiring.hpp"
#include "app/browser/browser_commands.hpp"
#include "app/browser/browser_sessions.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/identity/identity_host.hpp"
#include "app/notifications/notifications.hpp"

namespace zuvo::app::assembly {

std::unique_ptr<CoreRun> CoreRun::start(const context::ApplicationContext& context,
                                        std::span<const dispatch::DispatcherCommand> commands,
                                        const startup::StartUpHandOver& start_up, StateOverrides overrides) {
    // Comes first, so that a failure returns null before any other part of the run exists.
    auto runtime = start_application_runtime();
    if (!runtime) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<CoreRun>(
        new CoreRun(context, commands, start_up, std::move(overrides), std::move(runtime)));
}

// Keeps a reference to the context and a span over the commands, so the caller must keep both
// alive for the whole run; the hand-over is copied. The states must stay declared before the run
// events, and the runtime before the media stores, as each later member is built from the earlier
// one.
CoreRun::CoreRun(const context::ApplicationContext& context,
                 std::span<const dispatch::DispatcherCommand> commands,
                 const startup::StartUpHandOver& start_up, StateOverrides overrides,
                 std::unique_ptr<platform::Runtime> runtime)
    : m_context(context),
      m_commands(commands),
      m_start_up(start_up),
      m_overrides(std::move(overrides)),
      m_runtime(std::move(runtime)),
      m_states(std::make_shared<dispatch::ManagedStates>()),
      m_run_events(std::make_shared<startup::RunEvents>(wire_service_stops(m_states))),
      m_media_stores(std::make_shared<relay::media::MediaStores>(std::make_shared<platform::SteadyClock>(),
                                                                 m_runtime->blocking_pool())) {}

CoreRun::~CoreRun() = default;

startup::SetupServices CoreRun::setup_services() const {
    startup::SetupServices services =
        wire_setup_services(m_states, *m_runtime, m_services_end, m_media_stores);
    // A replaced Google host was registered with the other states of the setup step.
    if (m_overrides.contains("GoogleHost")) {
        services.new_google_host = nullptr;
    }
    return services;
}

void CoreRun::run_setup_step(const startup::SetupServices& services) const {
    startup::setup_application(*m_states, m_start_up.setup_folders, services);
}

int run_core(platform::shell::WindowShell& shell, CoreRun& run, deep_links::DeepLinkHost& deep_links,
             SetupMoment setup) {
    dispatch::ManagedStates& states = *run.m_states;
    run.m_start_up.register_start_up_states(states);
    // The sign-out's forced quit runs the exit clean-up through them.
    states.manage(run.m_run_events);
    const StateInputs inputs{run.m_start_up.setup_folders.application_data};
    register_managed_states(states, StatePhase::StartUp, run.m_overrides, inputs);
    // No setup-step row in the table has a creator, so this pass runs overrides alone; the
    // services' setup steps register the built-in states, such as Spools.
    register_managed_states(states, StatePhase::SetupStep, run.m_overrides, inputs);
    if (setup == SetupMoment::BeforeLoop) {
        startup::SetupServices services = run.setup_services();
        services.read_launch_deep_link = [&deep_links, &shell, &states] {
            deep_links.read_launch_deep_link(shell, states);
        };
        run.run_setup_step(services);
    }

    states.manage(std::make_shared<browser::BrowserSessions>(run.m_context.development_url));
    dispatch::CommandDispatcher browser_dispatcher(browser::browser_commands(), run.m_states, shell,
                                                   command_runtime_of(*run.m_runtime), {});
    // Calls this dispatcher passes on go to the browser table, which has an empty callback and so
    // ends the chain. The callback holds a reference, so browser_dispatcher has to be declared
    // first and outlive this one.
    dispatch::CommandDispatcher dispatcher(run.m_commands, run.m_states, shell,
                                           command_runtime_of(*run.m_runtime),
                                           [&browser_dispatcher](platform::shell::IpcCall& call) {
                                               return browser_dispatcher.dispatch_command(call);
                                           });
    dispatch::CommandGateway gateway(run.m_context.access_table, dispatcher, shell);
    deep_links.attach(shell);
    const int status =
        shell.run([&gateway](platform::shell::IpcCall call) { gateway.receive(std::move(call)); });
    // The clean-up looks its services up in the states, and runs while the runtime's threads are
    // still there.
    run.m_run_events->on_run_event(startup::RunEvent::Exit);
    deep_links.stop();
    // Notification outcomes may bring the main window forward; none may arrive once the shell goes.
    if (auto notifications = states.find<notifications::Notifications>()) {
        notifications->stop_service();
    }
    // Wakes the task that stops the media stream server. That task runs on the runtime, so this
    // must come before the runtime stops.
    run.m_services_end.cancel();
    // A keyring that never answers (or a prompt nobody answers) would keep its blocking worker,
    // and the identity lock, for as long as it likes.
    if (auto identity = states.find<identity::IdentityHost>()) {
        identity->stop_credential_calls();
    }
    dispatcher.cancel_running_commands();
    browser_dispatcher.cancel_running_commands();
    run.m_runtime->stop();
    return status;
}

}  // namespace zuvo::app::assembly
