#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay::private_records {

// The dispatcher's handlers of the person's private records on the relay. Each takes the
// `IdentityHost` state and runs its key work as identity jobs on the blocking pool.
// `community`, `intent`
boost::asio::awaitable<dispatch::CommandResult> relay_sign_read_state(dispatch::CommandInvocation invocation);
// `community`, `event`
boost::asio::awaitable<dispatch::CommandResult> relay_publish_read_state(
    dispatch::CommandInvocation invocation);
// `community`, `events`
boost::asio::awaitable<dispatch::CommandResult> relay_decode_read_state(
    dispatch::CommandInvocation invocation);
// `coordinate`, `payload`, `createdAt`
boost::asio::awaitable<dispatch::CommandResult> relay_sign_sidebar(dispatch::CommandInvocation invocation);
// `events`
boost::asio::awaitable<dispatch::CommandResult> relay_decode_sidebar(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::relay::private_records
