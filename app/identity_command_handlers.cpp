/*
 * Turns two identity commands into jobs: each coroutine takes the `host` state and its arguments
 * out of the invocation, packs them into a callable and awaits it on the blocking pool. The first
 * value that cannot be had ends the command with that value's own error, before there is a job.
 * What the job returns is the command's result.
 */
#include "app/identity_command_handlers.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/identity_commands.hpp"
#include "app/identity_job.hpp"

namespace zuvo::app::dispatch {

// Each job is a named local handed over by move, for the reason given in blocking_work.hpp.

boost::asio::awaitable<CommandResult> identity_restore(CommandInvocation invocation) {
    auto host = invocation.state<IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    // The closure owns the host handle while the job runs; `app::` names the synchronous function,
    // not this coroutine.
    auto restore = [host = std::move(*host)] { return app::identity_restore(*host); };
    co_return co_await run_identity_job(invocation.runtime().blocking, std::move(restore));
}

boost::asio::awaitable<CommandResult> identity_prepare_remote_agent_authorization(
    CommandInvocation invocation) {
    auto host = invocation.state<IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto owner = invocation.argument<std::string>("owner");
    if (!owner) {
        co_return std::unexpected(std::move(owner.error()));
    }
    // Read after `owner`, so when both arguments are missing the error is the one for `owner`.
    auto agent_pubkey = invocation.argument<std::string>("agentPubkey");
    if (!agent_pubkey) {
        co_return std::unexpected(std::move(agent_pubkey.error()));
    }
    auto authorize = [host = std::move(*host), owner = std::move(*owner),
                      agent_pubkey = std::move(*agent_pubkey)] {
        return app::identity_prepare_remote_agent_authorization(*host, owner, agent_pubkey);
    };
    co_return co_await run_identity_job(invocation.runtime().blocking, std::move(authorize));
}

}  // namespace zuvo::app::dispatch
