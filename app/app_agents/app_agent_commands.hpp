#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The interface's commands for the agents hosted on this device. Each takes `AppAgentHost` as
// `state` (the state commands take `AgentStorage`) and runs its agent-controller operation on the
// blocking pool.
namespace zuvo::app::app_agents {

// (`pubkey`) -> true when this copy now hosts the agent, false when another copy does.
boost::asio::awaitable<dispatch::CommandResult> app_agent_claim(dispatch::CommandInvocation invocation);
// (`pubkey`) -> null: this copy stops hosting the agent.
dispatch::CommandResult app_agent_release(dispatch::CommandInvocation& invocation);
// (`pubkey`, `relay`) -> null: this copy's hold on the removal goes.
dispatch::CommandResult app_agent_release_removal(dispatch::CommandInvocation& invocation);

// (`identity`, `destination`, `owner`, `agentType`, `name`) -> the new membership.
boost::asio::awaitable<dispatch::CommandResult> app_agent_create(dispatch::CommandInvocation invocation);
// () -> every stored membership, in stored order.
boost::asio::awaitable<dispatch::CommandResult> app_agent_list(dispatch::CommandInvocation invocation);
// (`pubkey`, `from`, `destination`, `picture`?) -> the new membership.
boost::asio::awaitable<dispatch::CommandResult> app_agent_join(dispatch::CommandInvocation invocation);

// (`pubkey`, `relay`) -> null: the membership is marked as leaving.
boost::asio::awaitable<dispatch::CommandResult> app_agent_begin_leave(dispatch::CommandInvocation invocation);
// (`pubkey`) -> null: every membership is marked as leaving.
boost::asio::awaitable<dispatch::CommandResult> app_agent_begin_delete(
    dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`) -> null: this copy holds the removal until the next page load.
boost::asio::awaitable<dispatch::CommandResult> app_agent_hold_removal(
    dispatch::CommandInvocation invocation);
// (`google`, `pubkey`, `relay`) -> null: the held membership is deleted; the agent's Google
// account is forgotten once it has no membership left here.
boost::asio::awaitable<dispatch::CommandResult> app_agent_delete(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`) -> null: the deleted records of the membership are dropped.
boost::asio::awaitable<dispatch::CommandResult> app_agent_forget(dispatch::CommandInvocation invocation);

// (`pubkey`, `agentType`) -> null.
boost::asio::awaitable<dispatch::CommandResult> app_agent_set_type(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `picture`?) -> null; no picture clears it.
boost::asio::awaitable<dispatch::CommandResult> app_agent_set_picture(dispatch::CommandInvocation invocation);
// (`pubkey`, `name`) -> null.
boost::asio::awaitable<dispatch::CommandResult> app_agent_rename(dispatch::CommandInvocation invocation);

// (`key`, `value`?, `absent`?) -> null, or the value already stored when `absent` kept it.
boost::asio::awaitable<dispatch::CommandResult> app_agent_state_set(dispatch::CommandInvocation invocation);
// () -> every stored key with its value.
boost::asio::awaitable<dispatch::CommandResult> app_agent_state_load(dispatch::CommandInvocation invocation);

// (`pubkey`, `relay`, `event`) -> the event signed by the agent, once its community accepted it.
boost::asio::awaitable<dispatch::CommandResult> app_agent_publish(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`) -> null: the agent's profile is published when it changed since last time.
boost::asio::awaitable<dispatch::CommandResult> app_agent_publish_profile(
    dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `slug`, `body`, `after`) -> the published memory event, sealed for the owner.
boost::asio::awaitable<dispatch::CommandResult> app_agent_remember(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `filters`) -> the community's answer to one to eight filters.
boost::asio::awaitable<dispatch::CommandResult> app_agent_query(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `query`, `limit`) -> the community's answer, or null without profile search.
boost::asio::awaitable<dispatch::CommandResult> app_agent_search_profiles(
    dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `owner`, `repo`) -> {"header", "url"}: a signed header line for reading the
// repository under the agent's key.
boost::asio::awaitable<dispatch::CommandResult> app_agent_git_auth(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `url`) -> {"path", "type", "size", "data"?}: one media file of the agent's
// community, checked against its hash and saved in this user's temporary media folder; small
// images also come inline.
boost::asio::awaitable<dispatch::CommandResult> app_agent_media(dispatch::CommandInvocation invocation);
// (`pubkey`, `relay`, `data`, `mime`) -> the community's upload receipt for the base64 file.
boost::asio::awaitable<dispatch::CommandResult> app_agent_upload(dispatch::CommandInvocation invocation);

// () -> the agents and teams of the older installation's stores, with a warning per store that
// could not be read.
boost::asio::awaitable<dispatch::CommandResult> app_agent_portable(dispatch::CommandInvocation invocation);
// (`identity`, `source`, `pubkey`, `destination`, `owner`, `agentType`) -> the agent brought over
// from that store into the destination, what it carries along and notes on what did not come.
boost::asio::awaitable<dispatch::CommandResult> app_agent_port(dispatch::CommandInvocation invocation);

// () -> {"definitions", "identities"}: one entry per hosted agent, read from the memberships only.
boost::asio::awaitable<dispatch::CommandResult> relay_agent_library(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::app_agents
