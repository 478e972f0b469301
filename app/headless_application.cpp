#include "app/headless_application.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <thread>
#include <vector>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/command_gateway.hpp"
#include "app/dispatch/managed_state_table.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace zuvo::app {
namespace {

constexpr unsigned task_threads = 3;
constexpr unsigned blocking_threads = 4;

}  // namespace

int run_headless_application(std::istream& input, std::ostream& output,
                             const context::ApplicationContext& context,
                             std::span<const dispatch::DispatcherCommand> commands,
                             std::chrono::milliseconds end_of_input_grace) {
    boost::asio::io_context tasks;
    auto keep_running = boost::asio::make_work_guard(tasks);
    std::vector<std::thread> workers;
    for (unsigned index = 0; index < task_threads; ++index) {
        workers.emplace_back([&tasks] { tasks.run(); });
    }
    boost::asio::thread_pool blocking(blocking_threads);

    auto states = std::make_shared<dispatch::ManagedStates>();
    dispatch::register_managed_states(*states, dispatch::StatePhase::StartUp);
    dispatch::register_managed_states(*states, dispatch::StatePhase::SetupStep);

    int status = 0;
    {
        platform::shell::headless::HeadlessShell shell(input, output, end_of_input_grace);
        dispatch::CommandDispatcher dispatcher(commands, states, shell,
                                               {tasks.get_executor(), blocking.get_executor()}, {});
        dispatch::CommandGateway gateway(context.access_table, dispatcher, shell);
        status = shell.run([&gateway](platform::shell::IpcCall call) { gateway.receive(std::move(call)); });
        // Tasks still running are abandoned: their calls were answered as stopped.
        keep_running.reset();
        tasks.stop();
        for (std::thread& worker : workers) {
            worker.join();
        }
        blocking.stop();
        blocking.join();
    }
    return status;
}

}  // namespace zuvo::app
