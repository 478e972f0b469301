/*
 * Two forms of handler are declared here. The coroutines take the invocation by value, so their
 * frame owns it across any suspension, while the plain functions borrow it by reference and answer
 * before they return.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The small commands of the application that belong to no larger service.
namespace zuvo::app::small_commands {

boost::asio::awaitable<dispatch::CommandResult> repositories_folder_validate(
    dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> workspace_pick_folder(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> update_restart(dispatch::CommandInvocation invocation);
dispatch::CommandResult system_hour_cycle(dispatch::CommandInvocation& invocation);
dispatch::CommandResult get_os_idle_seconds(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::small_commands
