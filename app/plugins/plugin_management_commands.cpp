/*
 * Answers the commands that list, change, reload and recover plugins and that serve a plugin's
 * module code. They take the managed state, read their arguments and run their work on the
 * blocking pool with a copy of the ready manager. Those that alter plugins go through
 * answer_catalog_change, so the interface gets the fresh catalog as the answer. Only
 * plugin_catalog turns a failed listing into a recovery answer; elsewhere a failure stays an
 * error.
 */
#include "app/plugins/plugin_answers.hpp"
#include "app/plugins/plugin_commands.hpp"
#include "app/plugins/plugin_operation.hpp"
#include "core/expected_macros.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_install.hpp"
#include "plugin-manager/lib/registry_recovery.hpp"

namespace zuvo::app::plugins {
namespace {

// Runs a catalog-answering change on the blocking pool with a copy of the ready manager and
// answers the catalog it lists afterwards; a failure passes through unchanged.
template <class Operation>
boost::asio::awaitable<dispatch::CommandResult> answer_catalog_change(
    const dispatch::CommandInvocation& invocation, const PluginManager& state, Operation operation) {
    // The invocation and state are references that this coroutine does not own. They hold because
    // each caller keeps both in its own frame and awaits the call at once; starting it detached
    // would leave them dangling.
    if (!state.ready) {
        co_return std::unexpected(state.ready.error());
    }
    // Copied before the await, since the worker needs one manager and the answer is built from
    // this one afterwards.
    const plugin_manager::PluginManager manager = *state.ready;
    auto change = [manager, operation = std::move(operation)] { return operation(manager); };
    const auto catalog = co_await run_plugin_operation(invocation.runtime().blocking, std::move(change));
    if (!catalog) {
        co_return std::unexpected(catalog.error());
    }
    co_return catalog_ready_answer(*catalog, manager);
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> plugin_catalog(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    // A set-up failure is answered as such, never as "recovery": there is no registry to reset.
    if (!state->ready) {
        co_return std::unexpected(state->ready.error());
    }
    const plugin_manager::PluginManager manager = *state->ready;
    auto listing = [manager] { return plugin_manager::list_plugin_catalog(manager); };
    const auto catalog = co_await run_plugin_operation(invocation.runtime().blocking, std::move(listing));
    if (!catalog) {
        // A ready manager whose catalog cannot be listed leads to the recovery answer with the
        // error as its reason; plugin_recover is the command that then runs the registry recovery.
        co_return catalog_recovery_answer(catalog.error());
    }
    co_return catalog_ready_answer(*catalog, manager);
}

boost::asio::awaitable<dispatch::CommandResult> plugin_change(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto action, invocation.argument<std::string>("action"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    // The action is not checked here: its text goes unchanged to change_plugin, whose error, if
    // any, becomes the command's.
    auto change = [action = std::move(action),
                   id = std::move(id)](const plugin_manager::PluginManager& manager) {
        return plugin_manager::change_plugin(manager, action, id);
    };
    co_return co_await answer_catalog_change(invocation, *state, std::move(change));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_reload(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    auto reload = [id = std::move(id)](const plugin_manager::PluginManager& manager) {
        return plugin_manager::reload_plugin_from_folder(manager, id);
    };
    co_return co_await answer_catalog_change(invocation, *state, std::move(reload));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_module(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto revision, invocation.argument<std::string>("revision"));
    if (!state->ready) {
        co_return std::unexpected(state->ready.error());
    }
    // Nothing in the catalog changes here, so the code is answered by itself and
    // answer_catalog_change is not used.
    auto open = [manager = *state->ready, id = std::move(id), revision = std::move(revision)] {
        return plugin_manager::plugin_module_code(manager, id, revision);
    };
    ZUVO_CO_ASSIGN_OR_RETURN(auto code,
                             co_await run_plugin_operation(invocation.runtime().blocking, std::move(open)));
    co_return nlohmann::json(std::move(code));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_recover(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    // No id is read: recovery concerns the manager's registry, not one plugin.
    auto recover = [](const plugin_manager::PluginManager& manager) {
        return plugin_manager::recover_plugin_registry(manager);
    };
    co_return co_await answer_catalog_change(invocation, *state, std::move(recover));
}

}  // namespace zuvo::app::plugins
