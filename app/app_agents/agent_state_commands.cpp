/*
 * Answers two commands, one that writes or removes a state value and one that loads the stored
 * values, by unpacking the arguments, calling the store on the root held by the `state` object and
 * turning its result into JSON.
 */
#include <optional>
#include <string>

#include "app/app_agents/agent_state_store.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/startup/agent_storage.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::app_agents {

// The store's files are small and written in one move each, so both commands do their file work
// in the command's own task.
boost::asio::awaitable<dispatch::CommandResult> app_agent_state_set(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto store, invocation.state<startup::AgentStorage>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto key, invocation.argument<std::string>("key"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto value, invocation.optional_argument<std::string>("value"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto absent, invocation.optional_argument<bool>("absent"));
    const auto condition = absent.value_or(false) ? WriteCondition::OnlyIfAbsent : WriteCondition::Always;
    // A missing value asks the store to remove the key. The result is no echo of what was written:
    // it is null after a save or a removal, and a string only when `absent` was set and an
    // existing value was kept, which is then that value.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto kept, agent_state_write(store->root, key, value, condition));
    co_return kept ? nlohmann::json(*kept) : nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_state_load(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto store, invocation.state<startup::AgentStorage>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto values, agent_state_load(store->root));
    co_return nlohmann::json(values);
}

}  // namespace zuvo::app::app_agents
