#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "agent-controller/secret/agent_sources.hpp"
#include "app/dispatch/command_invocation.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "platform/net/http_client.hpp"

namespace zuvo::app::app_agents {

inline constexpr std::string_view agent_client_unavailable_text = "Agent client unavailable";

// How long each kind of agent request may take in all: connecting, sending and reading the
// whole answer.
struct AgentRequestLimits {
    std::chrono::milliseconds json_post{std::chrono::seconds(20)};
    std::chrono::milliseconds upload{std::chrono::seconds(120)};
    std::chrono::milliseconds media{std::chrono::seconds(600)};
};

// The one HTTP client of every request made on a hosted agent's behalf, made on first use:
// no redirects, 10 seconds to connect, idle connections closed after 30 seconds. Concurrent
// first users wait for the one creation; a failed creation is kept and never tried again.
// Beside it, the time limits of its requests and the clock that stamps agents' events.
class AgentHttpClient {
public:
    explicit AgentHttpClient(relay::HttpClientFactory factory, AgentRequestLimits limits = {},
                             std::shared_ptr<const agent_controller::secret::WallClock> clock = nullptr);

    AgentHttpClient(const AgentHttpClient&) = delete;
    AgentHttpClient& operator=(const AgentHttpClient&) = delete;

    // The client, or `agent_client_unavailable_text`.
    std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> client();

    [[nodiscard]] const AgentRequestLimits& limits() const { return m_limits; }
    // The clock above and the operating system's random source.
    [[nodiscard]] agent_controller::secret::AgentSources sources() const;

private:
    relay::HttpClientFactory m_factory;
    AgentRequestLimits m_limits;
    std::shared_ptr<const agent_controller::secret::WallClock> m_clock;
    std::once_flag m_created;
    std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> m_client;
};

// The settings of the process's agent client.
platform::net::HttpClientOptions agent_http_client_options();

// The one agent client of the process; it trusts what the relay client trusts.
AgentHttpClient& agent_http_client();

// The agent client a command sends through: the process's own one, unless a test registered one
// of its own (trusting its loopback relay, with its own limits and clock) as a managed state.
std::shared_ptr<AgentHttpClient> agent_client_of(const dispatch::CommandInvocation& invocation);

}  // namespace zuvo::app::app_agents
