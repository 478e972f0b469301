#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay::agent {

// The person's roads to what agents leave on the community relay. Each takes the `IdentityHost`
// state as `host` and does its key work on the blocking pool under the identity lock.

// (`community`, `agent`, `slug`?) -> {"entries", "partial"}: the agent's memory addressed to the person.
boost::asio::awaitable<dispatch::CommandResult> relay_agent_memories_read(
    dispatch::CommandInvocation invocation);
// (`community`, `event`) -> {"agent", "createdAt", "id", "plaintext"}: one live observer frame opened.
boost::asio::awaitable<dispatch::CommandResult> relay_agent_observer(dispatch::CommandInvocation invocation);
// (`community`, `target`) -> {"owner", "pubkey", "relayUrl", "signature"}: the person vouches for their
// agent.
boost::asio::awaitable<dispatch::CommandResult> relay_agent_resolve(dispatch::CommandInvocation invocation);
// (`community`, `target`) -> the signature that lets the person read an agent's log at this relay.
boost::asio::awaitable<dispatch::CommandResult> relay_agent_log_proof(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::relay::agent
