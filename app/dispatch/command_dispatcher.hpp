#pragma once

#include <functional>
#include <memory>
#include <span>

#include "app/dispatch/command_runtime.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/dispatch/managed_states.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::dispatch {

// The embedded browser's own table: takes the call and answers whether it handled it; a call it
// leaves unhandled stays with the caller.
using BrowserTable = std::function<bool(platform::shell::IpcCall&)>;

// Routes a call to the browser table or to the command of its name, and runs that command: a
// synchronous one at once, an asynchronous one as a task on the runtime. A call that no table
// handles is left with the caller untouched.
class CommandDispatcher {
public:
    CommandDispatcher(std::span<const DispatcherCommand> table, std::shared_ptr<const ManagedStates> states,
                      platform::shell::WindowShell& shell, CommandRuntime runtime,
                      BrowserTable browser_table);

    // Answers whether the call was handled; only a handled call has been moved from.
    bool route_invoke(platform::shell::IpcCall& call);

    // Runs the command of the call's name from this dispatcher's own table, browser table aside;
    // answers whether it handled the call.
    bool dispatch_command(platform::shell::IpcCall& call);

    // Asks every asynchronous command still running to stop at its next wait (a timer, a
    // transfer), so the runtime can stop without leaving work in flight. Safe from any thread.
    void cancel_running_commands();

private:
    struct RunningCommands;

    std::span<const DispatcherCommand> m_table;
    std::shared_ptr<const ManagedStates> m_states;
    platform::shell::WindowShell& m_shell;
    CommandRuntime m_runtime;
    BrowserTable m_browser_table;
    std::shared_ptr<RunningCommands> m_running;
};

}  // namespace zuvo::app::dispatch
