#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::test_host {

// `test_mcp_page`: serves an MCP endpoint for the plugin `id` at `revision` (optionally
// `sharedSession`) as its page would, and answers every forwarded message by its JSON-RPC
// `method` as `script` says: {"result": R} or {"error": E} answers a JSON-RPC reply with the
// request's id, {"body": T} answers T as it is, {"noBody": true} answers without a body; a
// method the script does not name is left waiting (for plugin_host_mcp_reply). Every event
// also reaches `onEvent`. Answers the grant.
boost::asio::awaitable<dispatch::CommandResult> test_mcp_page(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::test_host
