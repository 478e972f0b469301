/*
 * Declares the pairing commands: the plain ones borrow the invocation and answer before returning,
 * while the two coroutines take it by value because they are suspended during a wait and a
 * borrowed one could be gone.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::pairing {

dispatch::CommandResult pairing_start(dispatch::CommandInvocation& invocation);
dispatch::CommandResult pairing_status(dispatch::CommandInvocation& invocation);
dispatch::CommandResult pairing_confirm(dispatch::CommandInvocation& invocation);
dispatch::CommandResult pairing_deny(dispatch::CommandInvocation& invocation);
boost::asio::awaitable<dispatch::CommandResult> pairing_cancel(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> pairing_account(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::pairing
