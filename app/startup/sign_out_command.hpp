#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The dispatcher's handlers of signing out.
namespace zuvo::app::startup {

// Stages a sign-out for the next start and restarts the application: null, or the refusal's
// text (answered as a `SignOutMessage`). When the locks cannot be put back safely it quits the
// application instead and never answers.
boost::asio::awaitable<dispatch::CommandResult> sign_out(dispatch::CommandInvocation invocation);

class RunEvents;

// The sign-out's forced quit, on the main thread: the exit clean-up when there are run events,
// then the fatal report, whose blocking dialog the shell shows where a display exists.
void quit_for_sign_out(platform::shell::WindowShell& shell, std::shared_ptr<const RunEvents> events);

// Why an erase is not allowed in this run of the application, or null.
dispatch::CommandResult sign_out_wipe_refusal(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::startup
