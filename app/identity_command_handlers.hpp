#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The dispatcher's handlers of the identity commands. Each takes the `IdentityHost` state, then
// its arguments, and runs its one identity operation as a job on the blocking pool.
namespace zuvo::app::dispatch {

boost::asio::awaitable<CommandResult> identity_restore(CommandInvocation invocation);
boost::asio::awaitable<CommandResult> identity_prepare_remote_agent_authorization(
    CommandInvocation invocation);

}  // namespace zuvo::app::dispatch
