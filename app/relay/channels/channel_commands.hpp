#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay::channels {

// The interface's roads for the events the core signs. Each takes the `IdentityHost` state as
// `host`, does its key work as jobs on the blocking pool (one identity step at a time, so the
// identity lock is free again before any relay request goes out), and refuses before anything
// is signed or sent.

// (`community`, `route`, `event`) -> the signed channel change.
boost::asio::awaitable<dispatch::CommandResult> relay_channel_sign(dispatch::CommandInvocation invocation);
// (`community`, `route`, `event`) -> the relay's answer to the posted change, whatever its status.
boost::asio::awaitable<dispatch::CommandResult> relay_channel_publish(dispatch::CommandInvocation invocation);
// (`community`, `pubkeys`) -> the id of the direct-message channel the relay opened.
boost::asio::awaitable<dispatch::CommandResult> relay_direct_message(dispatch::CommandInvocation invocation);
// (`community`, `event`) -> the signed event, after the rule of its kind.
boost::asio::awaitable<dispatch::CommandResult> relay_sign(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::relay::channels
