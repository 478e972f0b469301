#include "app/headless_application.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "app/deep_link_host.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/dispatch/managed_state_table.hpp"
#include "app/notifications.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace zuvo::app {
namespace {

constexpr unsigned task_threads = 3;
constexpr unsigned blocking_threads = 4;
constexpr int internal_failure_status = 101;

// The asynchronous runtime: a few threads running the task context, and the blocking pool.
// Stopping abandons tasks still waiting; their calls are answered by the shell as stopped.
class RuntimeThreads {
public:
    RuntimeThreads() : m_keep_running(m_tasks.get_executor()), m_blocking(blocking_threads) {
        try {
            for (unsigned index = 0; index < task_threads; ++index) {
                m_workers.emplace_back([this] { m_tasks.run(); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }
    RuntimeThreads(const RuntimeThreads&) = delete;
    RuntimeThreads& operator=(const RuntimeThreads&) = delete;
    ~RuntimeThreads() { stop(); }

    dispatch::CommandRuntime executors() { return {m_tasks.get_executor(), m_blocking.get_executor()}; }

    void stop() {
        m_keep_running.reset();
        m_tasks.stop();
        for (std::thread& worker : m_workers) {
            if (worker.joinable()) {
                worker.join();
            }
        }
        m_blocking.stop();
        m_blocking.join();
    }

private:
    boost::asio::io_context m_tasks;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_keep_running;
    boost::asio::thread_pool m_blocking;
    std::vector<std::thread> m_workers;
};

}  // namespace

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

    std::optional<RuntimeThreads> runtime;
    try {
        runtime.emplace();
    } catch (const std::system_error& failure) {
        std::cerr << "zuvo: unable to start the asynchronous runtime: " << failure.what() << "\n";
        return internal_failure_status;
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

    dispatch::CommandDispatcher dispatcher(commands, states, shell, runtime->executors(), {});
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
    runtime->stop();
    return status;
}

}  // namespace zuvo::app
