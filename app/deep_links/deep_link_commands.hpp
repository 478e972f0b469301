#pragma once

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The main window's interface collects waiting deep links and registers the channel that is
// told when one arrives.
namespace zuvo::app::deep_links {

dispatch::CommandResult deep_link_take(dispatch::CommandInvocation& invocation);
dispatch::CommandResult deep_link_watch(dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::deep_links
