#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::relay::project_git {

// (`community`, `id`, `read`) with the `IdentityHost` state as `host` and the `ProjectReads`
// state as `reads` -> the read's answer {"status","headers","body"}.
boost::asio::awaitable<dispatch::CommandResult> relay_project_git(dispatch::CommandInvocation invocation);
// (`id`) -> null: the read of that id ends with 499, or one that starts later does at once.
dispatch::CommandResult relay_project_git_cancel(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::relay::project_git
