#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The commands through which the interface sees and removes an agent's Google account and
// calls Google's APIs for it; each takes the Google host under `host`.
namespace zuvo::app::google {

// `pubkey`: whether this build has a Google client, and the agent's account record or null.
boost::asio::awaitable<dispatch::CommandResult> google_status(dispatch::CommandInvocation invocation);
// `pubkey`: forgets the agent's account; null.
boost::asio::awaitable<dispatch::CommandResult> google_disconnect(dispatch::CommandInvocation invocation);
// `pubkey`, `request`: one Gmail, Drive or Calendar call; its answer or the saved file.
boost::asio::awaitable<dispatch::CommandResult> google_request(dispatch::CommandInvocation invocation);

// `agents`, `pubkey`, `owner`, `name`: starts a sign-in for an agent hosted here; Google's link.
boost::asio::awaitable<dispatch::CommandResult> google_connect(dispatch::CommandInvocation invocation);
// `identity`, `pubkey`, `owner`, `name`, `seal`: starts a sign-in that the person signed in here,
// the agent's owner, seals for the computer that runs the agent; Google's link.
boost::asio::awaitable<dispatch::CommandResult> google_connect_sealed(dispatch::CommandInvocation invocation);
// `pubkey`: the end of the agent's sign-in, for the one caller that waits for it.
boost::asio::awaitable<dispatch::CommandResult> google_connect_wait(dispatch::CommandInvocation invocation);
// `pubkey`: cancels the agent's sign-in, if any; null.
dispatch::CommandResult google_connect_cancel(dispatch::CommandInvocation& invocation);
// `agents`, `pubkey`, `relay`, `owner`, `seal`, `sealed`: takes over a sealed sign-in for an
// agent hosted here; its account.
boost::asio::awaitable<dispatch::CommandResult> google_adopt(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::google
