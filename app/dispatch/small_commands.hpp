#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// Handlers of the small application commands that need no other service.
namespace zuvo::app::dispatch {

CommandResult title_bar_double_click(CommandInvocation& invocation);
CommandResult keep_awake_set(CommandInvocation& invocation);
CommandResult unread_indicator_set(CommandInvocation& invocation);

boost::asio::awaitable<CommandResult> legacy_communities(CommandInvocation invocation);
boost::asio::awaitable<CommandResult> dock_permission(CommandInvocation invocation);

}  // namespace zuvo::app::dispatch
