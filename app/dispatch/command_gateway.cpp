/*
 * Decides what becomes of a call in a fixed order: a plugin frame is held to its command prefix,
 * then the access table must yield at least one grant, and only then does the name pick between
 * the shell's own operations and the dispatcher. Each path ends in one failure answer or in
 * handing the call on.
 */
#include "app/dispatch/command_gateway.hpp"

#include <utility>

#include "app/dispatch/argument_texts.hpp"

namespace zuvo::app::dispatch {
CommandGateway::CommandGateway(const context::AccessTable& access_table, CommandDispatcher& dispatcher,
                               platform::shell::WindowShell& shell)
    : m_access_table(access_table), m_dispatcher(dispatcher), m_shell(shell) {}

namespace {

// A plugin frame reaches the host services and nothing else: the rest of the commands speak for
// the person, whom no plugin's page may act as.
constexpr std::string_view plugin_frame_commands_prefix = "plugin_host_";

}  // namespace

void CommandGateway::receive(platform::shell::IpcCall call) {
    const platform::shell::IpcMessage& message = call.message;
    if (message.plugin_frame && !message.command.starts_with(plugin_frame_commands_prefix)) {
        call.take_answer().fail(command_not_allowed_text(message.command));
        return;
    }
    const auto grants = context::matching_grants(
        m_access_table, message.command,
        context::Caller{message.webview_label, message.window_label, message.origin});
    if (grants.empty()) {
        call.take_answer().fail(command_not_allowed_text(message.command));
        return;
    }
    // The values of all scopes named by matching grants are joined into one list, duplicates kept;
    // a grant without a scope, or with one the table does not hold, adds nothing.
    if (message.command.starts_with(platform::shell::operation::prefix)) {
        std::vector<nlohmann::json> allowed_values;
        for (const context::AccessGrant* grant : grants) {
            if (!grant->scope) {
                continue;
            }
            if (const auto scope = m_access_table.scopes.find(*grant->scope);
                scope != m_access_table.scopes.end()) {
                allowed_values.insert(allowed_values.end(), scope->second.allowed_values.begin(),
                                      scope->second.allowed_values.end());
            }
        }
        m_shell.run_shell_operation(std::move(call), std::move(allowed_values));
        return;
    }
    // An unhandled call has not been moved from, so its name and its answer can still be used
    // here.
    if (!m_dispatcher.route_invoke(call)) {
        call.take_answer().fail(command_not_found_text(call.message.command));
    }
}

}  // namespace zuvo::app::dispatch
