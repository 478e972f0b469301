#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The interface's huddle commands over the one registry slot: a huddle is opened as one task
// that reports on `updates`, kept alive by touches, and closed by waiting for that task's end.
namespace zuvo::app::relay::huddle {

inline constexpr std::string_view leave_current_huddle_error = "Leave your current Huddle first";

dispatch::CommandResult huddle_open(dispatch::CommandInvocation& invocation);
dispatch::CommandResult huddle_touch(dispatch::CommandInvocation& invocation);
boost::asio::awaitable<dispatch::CommandResult> huddle_close(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::relay::huddle
