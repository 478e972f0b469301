#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/identity/identity_host.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::relay::agent {

// What one memory read runs on: the person's identity, the relay client, the blocking pool that
// opens events under the identity lock, and the monotonic clock of its deadlines.
struct MemoryReadContext {
    identity::IdentityHost host;
    std::shared_ptr<RelayHttpClient> client;
    boost::asio::any_io_executor blocking;
    std::shared_ptr<platform::Clock> clock;
};

// Reads the agent's memory entries addressed to the person from the community relay, page by
// page, within 9 seconds and fixed page and byte budgets: {"entries", "partial"}. Running out of
// time or budget, a relay asking to slow down and refused events answer partially; only
// argument, identity, permission and transport failures fail the read.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> query_agent_memories(
    MemoryReadContext context, std::string community, std::string agent, std::optional<std::string> slug);

}  // namespace zuvo::app::relay::agent
