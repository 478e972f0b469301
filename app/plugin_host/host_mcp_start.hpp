#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/command_invocation.hpp"
#include "app/plugin_host/host_call.hpp"
#include "app/plugin_host/host_mcp_servers.hpp"
#include "app/records/plugin_host_results.hpp"

// Opening an endpoint for the calling plugin and answering its requests, as the serve and reply
// commands do.
namespace zuvo::app::plugin_host {

// Checks that the plugin declares MCP serving, opens the listener, draws the token and the
// session id and starts the server; the grant the page is answered.
boost::asio::awaitable<std::expected<records::McpServeGrant, std::string>> host_mcp_start_server(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<HostMcpServers> servers, NamedPlugin named,
    platform::shell::EventChannel on_event, bool shared_session);

// Hands the answer (a text, or none for no body) to request `request` of endpoint `handle`, which
// `owner` must serve.
std::expected<void, std::string> host_mcp_send_reply(const HostMcpServers& servers, const HostOwner& owner,
                                                     std::uint64_t handle, std::uint64_t request,
                                                     std::optional<std::string> body);

}  // namespace zuvo::app::plugin_host
