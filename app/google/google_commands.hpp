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

}  // namespace zuvo::app::google
