/*
 * Declares the terminal commands as coroutines that take their invocation by value, so that each
 * keeps it in its own frame and can still use it after being suspended.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::terminal {

boost::asio::awaitable<dispatch::CommandResult> terminal_create_owner(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> terminal_spawn(dispatch::CommandInvocation invocation);
// Answers with base64 output, whether it has ended, and an exit code if known.
boost::asio::awaitable<dispatch::CommandResult> terminal_read(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> terminal_write(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> terminal_resize(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> terminal_close(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> terminal_close_owner(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::terminal
