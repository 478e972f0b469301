#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The huddle window's commands. The main window's page opens, updates, hides and resets the
// window; the huddle window's page watches the view and sends what the person does. Each checks
// the calling window's label itself, beside the access table.
namespace zuvo::app::huddle_window {

inline constexpr std::string_view huddle_presentation_changed_text = "Huddle presentation changed";

boost::asio::awaitable<dispatch::CommandResult> huddle_window_open(dispatch::CommandInvocation invocation);
dispatch::CommandResult huddle_window_update(dispatch::CommandInvocation& invocation);
dispatch::CommandResult huddle_window_hide(dispatch::CommandInvocation& invocation);
dispatch::CommandResult huddle_window_reset_incoming(dispatch::CommandInvocation& invocation);
dispatch::CommandResult huddle_window_watch(dispatch::CommandInvocation& invocation);
dispatch::CommandResult huddle_window_action(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::huddle_window
