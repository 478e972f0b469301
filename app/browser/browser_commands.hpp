#pragma once

#include <boost/asio/awaitable.hpp>

#include <span>
#include <string_view>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/dispatch/command_table.hpp"

// The six browser commands. Each decodes its arguments, hands its work to the main thread, where
// the sessions live, and answers what comes back.
namespace zuvo::app::browser {

inline constexpr std::string_view browser_stopped_text = "Browser stopped before the request completed";

boost::asio::awaitable<dispatch::CommandResult> browser_action(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> browser_attach(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> browser_detach(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> browser_navigate(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> browser_set_bounds(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> browser_status(dispatch::CommandInvocation invocation);

// The browser's own table, in byte order of the names.
std::span<const dispatch::DispatcherCommand> browser_commands();

}  // namespace zuvo::app::browser
