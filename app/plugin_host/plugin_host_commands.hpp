/*
 * Declares handlers that each turn a command invocation into a CommandResult. Those that return an
 * awaitable take the invocation by value, so that a coroutine keeps it in its own frame while
 * suspended, when a reference could dangle. The others return a finished result and borrow the
 * invocation.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The interface's host-service commands that serve a plugin by name.
namespace zuvo::app::plugin_host {

boost::asio::awaitable<dispatch::CommandResult> plugin_host_run_command(
    dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_read_file(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_resolve_directory(
    dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_request(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_upload(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_process_spawn(
    dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_process_write(
    dispatch::CommandInvocation invocation);
// The result is ready when the call returns, so the caller's invocation only has to live that long
// and a reference is enough.
dispatch::CommandResult plugin_host_process_kill(dispatch::CommandInvocation& invocation);
boost::asio::awaitable<dispatch::CommandResult> plugin_host_mcp_serve(dispatch::CommandInvocation invocation);
dispatch::CommandResult plugin_host_mcp_reply(dispatch::CommandInvocation& invocation);
dispatch::CommandResult plugin_host_mcp_close(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::plugin_host
