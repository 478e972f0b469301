/*
 * Declares handlers in two shapes: plain functions that borrow the invocation and answer at once,
 * and coroutines that own theirs, since a borrowed one could be gone by the time a suspended
 * coroutine resumes.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// Handlers of the small application commands that need no other service.
namespace zuvo::app::small_commands {

dispatch::CommandResult title_bar_double_click(dispatch::CommandInvocation& invocation);
dispatch::CommandResult keep_awake_set(dispatch::CommandInvocation& invocation);
dispatch::CommandResult unread_indicator_set(dispatch::CommandInvocation& invocation);

boost::asio::awaitable<dispatch::CommandResult> legacy_communities(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> dock_permission(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::small_commands
