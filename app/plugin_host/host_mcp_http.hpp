#pragma once

#include <cstdint>
#include <memory>

#include "app/plugin_host/host_mcp_servers.hpp"
#include "platform/clock.hpp"
#include "platform/net/loopback_server/loopback_listener.hpp"

// An endpoint's HTTP side: it accepts at most 32 connections at a time, serves one request on
// each, forwards what the gate and the session rule admit to the page, and answers with the
// page's reply.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t mcp_connection_limit = 32;
inline constexpr std::size_t mcp_head_buffer = 8192;
inline constexpr std::chrono::seconds mcp_head_time_limit{5};
inline constexpr std::chrono::seconds mcp_body_time_limit{30};
inline constexpr std::chrono::milliseconds mcp_accept_pause{100};

// Runs the endpoint's server until its cancellation, then removes it from `servers`, releases
// its waiting requests and tells the page it closed. Returns at once.
void host_mcp_serve(const boost::asio::any_io_executor& executor, std::shared_ptr<HostMcpServers> servers,
                    std::uint64_t handle, std::shared_ptr<McpEndpoint> endpoint,
                    platform::net::LoopbackListener listener, platform::Clock& clock);

}  // namespace zuvo::app::plugin_host
