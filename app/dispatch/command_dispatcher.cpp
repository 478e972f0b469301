/*
 * Routes a window's call to its command and turns the command's result into a reply. A call is
 * handed to the browser table or looked up in the command table, wrapped in an invocation, and run
 * either in place or as a coroutine on a strand. Both ways take the answer out of the invocation
 * before the handler runs, so a handler that throws a std::exception still gets its failure sent.
 * Coroutines are registered with their cancellation signals until they complete, which lets one
 * call cancel them all.
 */
#include "app/dispatch/command_dispatcher.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "app/dispatch/command_names.hpp"

namespace zuvo::app::dispatch {
namespace {

// Sends one reply, chosen by the result and, for a failure, by the form the command declares. The
// failure "busy" goes out as {"message":"busy"} for MessageObject and as plain text in the
// fallback; for WrittenJson it is passed on as JSON already written, so the handler must have
// supplied valid JSON.
void answer(platform::shell::CallAnswer& answer, const DispatcherCommand& command, CommandResult result) {
    if (result && result->is_bytes()) {
        answer.succeed_with_bytes(std::move(*result).taken_bytes());
        return;
    }
    if (result) {
        answer.succeed(std::move(*result).written());
        return;
    }
    if (command.failure_form == FailureForm::WrittenJson) {
        answer.fail(json::WrittenJson(std::move(result.error())));
        return;
    }
    if (command.failure_form == FailureForm::MessageObject) {
        answer.fail(nlohmann::json{{"message", std::move(result.error())}});
        return;
    }
    answer.fail(std::move(result.error()));
}

// A handler that threw: its text, written as a JSON string where the command's failures are
// written JSON.
std::string failure_of_handler(const DispatcherCommand& command, const std::exception& failure) {
    std::string text = std::string("command failed: ") + failure.what();
    // answer() passes this text on as finished JSON, so it must carry its own quotes and escapes
    // here.
    if (command.failure_form == FailureForm::WrittenJson) {
        return json::dump(nlohmann::json(std::move(text)));
    }
    return text;
}

// Takes both parameters by value, since the coroutine goes on after dispatch_command has returned
// and its locals are gone.
boost::asio::awaitable<void> run_asynchronous(DispatcherCommand command, CommandInvocation invocation) {
    // Must come before the invocation is moved into the handler, after which the call can no
    // longer be reached from here.
    platform::shell::CallAnswer call_answer = invocation.call().take_answer();
    CommandResult result;
    try {
        result = co_await command.asynchronous(std::move(invocation));
    } catch (const std::exception& failure) {
        result = std::unexpected(failure_of_handler(command, failure));
    }
    answer(call_answer, command, std::move(result));
}

}  // namespace

// Each running command has a strand of its own, so its cancellation signal is emitted where the
// command runs.
struct CommandDispatcher::RunningCommands {
    struct Command {
        boost::asio::strand<boost::asio::any_io_executor> strand;
        std::shared_ptr<boost::asio::cancellation_signal> cancel;
    };

    // Guards the id counter and the map, which dispatching, cancelling and completing commands may
    // touch from different threads.
    std::mutex mutex;
    // Numbers the calls rather than the commands, so the same command running twice has two
    // entries.
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, Command> commands;
};

CommandDispatcher::CommandDispatcher(std::span<const DispatcherCommand> table,
                                     std::shared_ptr<const ManagedStates> states,
                                     platform::shell::WindowShell& shell, CommandRuntime runtime,
                                     BrowserTable browser_table)
    : m_table(table),
      m_states(std::move(states)),
      m_shell(shell),
      m_runtime(std::move(runtime)),
      m_browser_table(std::move(browser_table)),
      m_running(std::make_shared<RunningCommands>()) {}

void CommandDispatcher::cancel_running_commands() {
    std::lock_guard lock(m_running->mutex);
    for (const auto& [id, command] : m_running->commands) {
        // Posted rather than emitted here, because a signal must not fire while its command is
        // running on another thread. The closure shares the signal, so it still exists if the
        // command finishes and leaves the map first.
        boost::asio::post(command.strand, [cancel = command.cancel] {
            cancel->emit(boost::asio::cancellation_type::terminal);
        });
    }
}

bool CommandDispatcher::route_invoke(platform::shell::IpcCall& call) {
    if (call.message.command.starts_with(browser_command_prefix)) {
        // A name with the browser prefix is never looked up in the command table, even when the
        // browser table is empty or turns the call down.
        return m_browser_table && m_browser_table(call);
    }
    return dispatch_command(call);
}

bool CommandDispatcher::dispatch_command(platform::shell::IpcCall& call) {
    const DispatcherCommand* command = find_command(m_table, call.message.command);
    // Returns while the call is still untouched, so the caller keeps it and its answer.
    if (command == nullptr || !command->built()) {
        return false;
    }
    // Needs a statement of its own before the call is moved: as arguments of one constructor, the
    // lookup and the move would have no fixed order.
    auto calling_window = m_shell.find_window(call.message.window_label);
    CommandInvocation invocation(command->name, std::move(call), std::move(calling_window), m_states, m_shell,
                                 m_runtime);
    if (command->execution == Execution::Asynchronous) {
        auto strand = boost::asio::make_strand(m_runtime.tasks);
        auto cancel = std::make_shared<boost::asio::cancellation_signal>();
        std::uint64_t id = 0;
        {
            // Registers the command before it is spawned. It may complete on another thread at
            // once, and an erase that came before the insert would leave the entry behind for
            // good. The lock ends with this block, since the completion takes it too.
            std::lock_guard lock(m_running->mutex);
            id = m_running->next_id++;
            m_running->commands.emplace(id, RunningCommands::Command{strand, cancel});
        }
        auto slot = cancel->slot();
        // The completion holds the signal too: the slot it is bound to lives in the signal.
        boost::asio::co_spawn(
            strand, run_asynchronous(*command, std::move(invocation)),
            boost::asio::bind_cancellation_slot(slot, [running = m_running, id, cancel](std::exception_ptr) {
                // Reaches the registry through a shared pointer, not through the dispatcher, so a
                // command may complete after the dispatcher is gone.
                std::lock_guard lock(running->mutex);
                running->commands.erase(id);
            }));
        return true;
    }
    platform::shell::CallAnswer call_answer = invocation.call().take_answer();
    CommandResult result;
    try {
        // Runs to its end on the calling thread, so the reply is sent before this method returns.
        result = command->synchronous(invocation);
    } catch (const std::exception& failure) {
        result = std::unexpected(failure_of_handler(*command, failure));
    }
    answer(call_answer, *command, std::move(result));
    // True says that the call was taken and answered, even when the answer is a failure.
    return true;
}

}  // namespace zuvo::app::dispatch
