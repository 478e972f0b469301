#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay::projects {

// The project pages' relay commands, each with the `IdentityHost` state as `host`.
// (`community`, `id`, `cursor`) -> the relay's answer to a signed GET of one page of 20 runs.
boost::asio::awaitable<dispatch::CommandResult> relay_workflow_runs(dispatch::CommandInvocation invocation);
// (`community`, `repository`) -> the base64 authorisation git sends after "Nostr " to read the
// repository. The relay is not contacted. The text is a bearer token for the relay's time
// window: it is handed to git only through its environment and never logged.
boost::asio::awaitable<dispatch::CommandResult> relay_git_authorization(
    dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::relay::projects
