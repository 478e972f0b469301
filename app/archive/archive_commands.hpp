#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::archive {

// (`identity`, `archive`, `community`, `viewer`, `request`) -> the answer of one archive request
// for the signed-in viewer in one community: settings, a page, {"cleared": true} or
// {"saved": true}. Its steps run on the blocking pool one after another, each holding either the
// identity lock or the archive lock, never both.
boost::asio::awaitable<dispatch::CommandResult> relay_archive(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::archive
