#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::notifications {

// Shows a desktop notification for the main window's interface; what becomes of it arrives on
// `onEvent`.
boost::asio::awaitable<dispatch::CommandResult> notification_show(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::notifications
