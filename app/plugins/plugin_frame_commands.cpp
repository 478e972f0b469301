/*
 * Opens and closes the frames that installed plugins run in. Opening checks the plugin's module on
 * the blocking pool, registers a served frame in the shared manager state and answers its address.
 * Closing turns such an address back into the frame's name and removes the frame.
 */
#include <nlohmann/json.hpp>

#include "app/plugins/plugin_answers.hpp"
#include "app/plugins/plugin_commands.hpp"
#include "app/plugins/plugin_frame_pages.hpp"
#include "app/plugins/plugin_operation.hpp"
#include "core/expected_macros.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"

namespace zuvo::app::plugins {

boost::asio::awaitable<dispatch::CommandResult> plugin_frame_open(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto revision, invocation.argument<std::string>("revision"));
    if (!state->ready) {
        co_return std::unexpected(state->ready.error());
    }
    // The module is checked before the frame exists, so a frame is opened only for a plugin
    // that is installed, enabled and intact at that revision.
    auto check = [manager = *state->ready, id, revision] {
        return plugin_manager::plugin_module_code(manager, id, revision);
    };
    // Only success or failure counts here and the code read is dropped; the frame's own request
    // for /module.js reads it again.
    ZUVO_CO_RETURN_IF_ERROR(co_await run_plugin_operation(invocation.runtime().blocking, std::move(check)));
    auto name = state->frames->open_served(std::move(id), std::move(revision));
    if (!name) {
        co_return std::unexpected(name.error().message());
    }
    co_return nlohmann::json(plugin_frame_address(*name));
}

dispatch::CommandResult plugin_frame_close(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto state, plugin_manager_state(invocation));
    ZUVO_ASSIGN_OR_RETURN(auto address, invocation.argument<std::string>("address"));
    // An address of another scheme, or one without a name, yields no name and is answered null
    // just like an unknown frame.
    if (const auto name = plugin_frame_name(address)) {
        state->frames->close_served(*name);
    }
    return nlohmann::json(nullptr);
}

}  // namespace zuvo::app::plugins
