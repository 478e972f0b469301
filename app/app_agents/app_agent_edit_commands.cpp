/*
 * Changes the type, picture or name of stored agents, with each command following the same path.
 * It reads its arguments, packs them into a lambda that expects the storage path, and lets
 * run_storage_operation supply that path on the blocking pool. The storage result is handed over
 * unchecked, error included, so the lambda only ever deals with a real path. None of these
 * commands takes the key cache lock here.
 */
#include <string>
#include <utility>

#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::app_agents {

// Takes no relay, so the controller has only the public key to select what it changes.
boost::asio::awaitable<dispatch::CommandResult> app_agent_set_type(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto type, invocation.argument<std::string>("agentType"));
    auto retyping = [pubkey = std::move(pubkey),
                     type = std::move(type)](const std::filesystem::path& storage) {
        return agent_controller::app_agent::set_app_agent_type(storage, pubkey, type);
    };
    // Arguments are read before the storage result is looked at: with both a missing "agentType"
    // and an unknown storage folder, the caller gets the argument's error.
    auto operation =
        run_storage_operation(invocation.runtime().blocking, host->agent_storage_file(), std::move(retyping));
    // The awaited result already is the command's answer, success or error, so nothing is
    // converted here.
    co_return co_await std::move(operation);
}

// Needs the relay as well as the public key, because the picture belongs to one membership: an
// agent in two communities can have a different picture in each.
boost::asio::awaitable<dispatch::CommandResult> app_agent_set_picture(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    // An absent picture is a request of its own, to clear the stored one, so it must reach the
    // controller as absent and not be turned into an empty text.
    ZUVO_CO_ASSIGN_OR_RETURN(auto picture, invocation.optional_argument<std::string>("picture"));
    auto picturing = [pubkey = std::move(pubkey), relay = std::move(relay),
                      picture = std::move(picture)](const std::filesystem::path& storage) {
        return agent_controller::app_agent::set_app_agent_picture(storage, pubkey, relay, picture);
    };
    auto operation = run_storage_operation(invocation.runtime().blocking, host->agent_storage_file(),
                                           std::move(picturing));
    co_return co_await std::move(operation);
}

// Like the type, the name is changed by public key alone, with no relay to narrow it to one
// community.
boost::asio::awaitable<dispatch::CommandResult> app_agent_rename(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto name, invocation.argument<std::string>("name"));
    // The lambda owns both texts, as it runs on a pool thread while this coroutine is suspended.
    auto renaming = [pubkey = std::move(pubkey),
                     name = std::move(name)](const std::filesystem::path& storage) {
        return agent_controller::app_agent::rename_app_agent(storage, pubkey, name);
    };
    auto operation =
        run_storage_operation(invocation.runtime().blocking, host->agent_storage_file(), std::move(renaming));
    co_return co_await std::move(operation);
}

}  // namespace zuvo::app::app_agents
