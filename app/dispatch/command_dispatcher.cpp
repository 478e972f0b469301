#include "app/dispatch/command_dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <utility>

#include "app/dispatch/command_names.hpp"

namespace zuvo::app::dispatch {
namespace {

void answer(platform::shell::CallAnswer& answer, const DispatcherCommand& command, CommandResult result) {
    if (result) {
        answer.succeed(std::move(*result));
        return;
    }
    if (command.failure_form == FailureForm::MessageObject) {
        answer.fail(nlohmann::json{{"message", std::move(result.error())}});
        return;
    }
    answer.fail(std::move(result.error()));
}

std::string failure_of_handler(const std::exception& failure) {
    return std::string("command failed: ") + failure.what();
}

boost::asio::awaitable<void> run_asynchronous(DispatcherCommand command, CommandInvocation invocation) {
    platform::shell::CallAnswer call_answer = invocation.call().take_answer();
    CommandResult result;
    try {
        result = co_await command.asynchronous(std::move(invocation));
    } catch (const std::exception& failure) {
        result = std::unexpected(failure_of_handler(failure));
    }
    answer(call_answer, command, std::move(result));
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::span<const DispatcherCommand> table,
                                     std::shared_ptr<const ManagedStates> states,
                                     platform::shell::WindowShell& shell, CommandRuntime runtime,
                                     BrowserTable browser_table)
    : m_table(table),
      m_states(std::move(states)),
      m_shell(shell),
      m_runtime(std::move(runtime)),
      m_browser_table(std::move(browser_table)) {}

bool CommandDispatcher::route_invoke(platform::shell::IpcCall& call) {
    if (call.message.command.starts_with(browser_command_prefix)) {
        return m_browser_table && m_browser_table(call);
    }
    return dispatch_command(call);
}

bool CommandDispatcher::dispatch_command(platform::shell::IpcCall& call) {
    const DispatcherCommand* command = find_command(m_table, call.message.command);
    if (command == nullptr || !command->built()) {
        return false;
    }
    auto calling_window = m_shell.find_window(call.message.window_label);
    CommandInvocation invocation(command->name, std::move(call), std::move(calling_window), m_states, m_shell,
                                 m_runtime);
    if (command->execution == Execution::Asynchronous) {
        boost::asio::co_spawn(m_runtime.tasks, run_asynchronous(*command, std::move(invocation)),
                              boost::asio::detached);
        return true;
    }
    platform::shell::CallAnswer call_answer = invocation.call().take_answer();
    CommandResult result;
    try {
        result = command->synchronous(invocation);
    } catch (const std::exception& failure) {
        result = std::unexpected(failure_of_handler(failure));
    }
    answer(call_answer, *command, std::move(result));
    return true;
}

}  // namespace zuvo::app::dispatch
