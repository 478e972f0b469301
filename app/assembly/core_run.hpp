#pragma once

#include <memory>
#include <span>

#include "app/assembly/managed_state_table.hpp"
#include "app/context/application_context.hpp"
#include "app/deep_links/deep_link_host.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/dispatch/managed_states.hpp"
#include "app/relay/media/media_stores.hpp"
#include "app/startup/run_application.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/setup_step.hpp"
#include "platform/cancellation.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::assembly {

// When the setup step runs: the window shell runs it once its loop is first ready, the headless
// shell, which has no such moment, just before its loop.
enum class SetupMoment { WhenLoopReady, BeforeLoop };

// What both shells share of a run: the runtime, the managed states, the run events with the
// services' stop steps wired to those states, and the services' setup steps.
class CoreRun {
public:
    // Null when the runtime's threads cannot start (the reason is on standard error).
    static std::unique_ptr<CoreRun> start(const context::ApplicationContext& context,
                                          std::span<const dispatch::DispatcherCommand> commands,
                                          const startup::StartUpHandOver& start_up,
                                          StateOverrides overrides = {});
    ~CoreRun();
    CoreRun(const CoreRun&) = delete;
    CoreRun& operator=(const CoreRun&) = delete;

    [[nodiscard]] platform::Runtime& runtime() const { return *m_runtime; }
    [[nodiscard]] const std::shared_ptr<dispatch::ManagedStates>& states() const { return m_states; }
    [[nodiscard]] const std::shared_ptr<startup::RunEvents>& run_events() const { return m_run_events; }
    // The block cache and spools that every server of relay media shares.
    [[nodiscard]] const std::shared_ptr<relay::media::MediaStores>& media_stores() const {
        return m_media_stores;
    }

    // The setup step with the services' steps and the shell's own ones (the launch link, the
    // main window's place) already in `services`.
    void run_setup_step(const startup::SetupServices& services) const;
    // The services' setup steps, for the shell to add its own to.
    [[nodiscard]] startup::SetupServices setup_services() const;

private:
    CoreRun(const context::ApplicationContext& context, std::span<const dispatch::DispatcherCommand> commands,
            const startup::StartUpHandOver& start_up, StateOverrides overrides,
            std::unique_ptr<platform::Runtime> runtime);

    friend int run_core(platform::shell::WindowShell& shell, CoreRun& run,
                        deep_links::DeepLinkHost& deep_links, SetupMoment setup);

    const context::ApplicationContext& m_context;
    std::span<const dispatch::DispatcherCommand> m_commands;
    startup::StartUpHandOver m_start_up;
    StateOverrides m_overrides;
    std::unique_ptr<platform::Runtime> m_runtime;
    std::shared_ptr<dispatch::ManagedStates> m_states;
    std::shared_ptr<startup::RunEvents> m_run_events;
    std::shared_ptr<relay::media::MediaStores> m_media_stores;
    // Fired when the loop has ended, so that the tasks the setup step started stop with the run.
    platform::CancelSignal m_services_end;
};

// The run sequence of both shells: registers the managed states, runs the setup step when the
// shell has no ready moment, serves the interface through the shell's loop until it ends, then
// stops in order: the exit event (and its clean-up), deep links, desktop notifications, the
// credential store's calls, the commands still running and the runtime. Returns the loop's exit status.
int run_core(platform::shell::WindowShell& shell, CoreRun& run, deep_links::DeepLinkHost& deep_links,
             SetupMoment setup);

}  // namespace zuvo::app::assembly
