#pragma once

#include "app/context/window_access_table.hpp"
#include "app/dispatch/command_dispatcher.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::dispatch {

// The core's entry for every call a shell receives: the access check for the calling web view,
// then the shell's own operations or the dispatcher, and the not-found answer for a name that
// nothing handles.
class CommandGateway {
public:
    CommandGateway(const context::AccessTable& access_table, CommandDispatcher& dispatcher,
                   platform::shell::WindowShell& shell);

    void receive(platform::shell::IpcCall call);

private:
    const context::AccessTable& m_access_table;
    CommandDispatcher& m_dispatcher;
    platform::shell::WindowShell& m_shell;
};

}  // namespace zuvo::app::dispatch
