/*
 * Supplies the HTTP client for agents' requests. `agent_client_of` picks the `AgentHttpClient` for
 * a command, and its `client()` builds the real client on the first call, then hands out the same
 * shared one.
 */
#include "app/app_agents/agent_http_client.hpp"

namespace zuvo::app::app_agents {

// `m_client` starts as an error only to have a value; `client()` replaces it before reading it. A
// null clock means the system's.
AgentHttpClient::AgentHttpClient(relay::HttpClientFactory factory, AgentRequestLimits limits,
                                 std::shared_ptr<const agent_controller::secret::WallClock> clock)
    : m_factory(std::move(factory)),
      m_limits(limits),
      m_clock(clock ? std::move(clock) : std::make_shared<const agent_controller::secret::SystemWallClock>()),
      m_client(std::unexpected(std::string())) {}

std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> AgentHttpClient::client() {
    // Callers arriving during the creation wait here, so reading `m_client` afterwards needs no
    // lock.
    std::call_once(m_created, [this] { m_client = m_factory(); });
    if (!m_client) {
        // The factory's own error text is replaced by the fixed one.
        return std::unexpected(std::string(agent_client_unavailable_text));
    }
    return m_client;
}

agent_controller::secret::AgentSources AgentHttpClient::sources() const {
    return {*m_clock, agent_controller::secret::system_agent_sources().random};
}

platform::net::HttpClientOptions agent_http_client_options() {
    platform::net::HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.idle_connection_age = std::chrono::seconds(30);
    // Every request names its own limit; this only bounds one that forgot to.
    options.total_timeout = AgentRequestLimits{}.media;
    return options;
}

AgentHttpClient& agent_http_client() {
    // Process-wide, so that every agent request shares one connection cache.
    static AgentHttpClient client([] {
        // Runs at the first `client()` call, not when the static object is made.
        platform::net::HttpClientOptions options = agent_http_client_options();
        options.additional_certificate_authority_pem = relay::additional_relay_authority_pem();
        return platform::net::HttpClient::create(std::move(options));
    });
    return client;
}

std::shared_ptr<AgentHttpClient> agent_client_of(const dispatch::CommandInvocation& invocation) {
    // Any failure to get the state, not just a missing one, leads to the process's client.
    if (auto registered = invocation.state<AgentHttpClient>("agentClient")) {
        return std::move(*registered);
    }
    // The process's client lives until exit; the handle only points at it.
    return std::shared_ptr<AgentHttpClient>(std::shared_ptr<void>(), &agent_http_client());
}

}  // namespace zuvo::app::app_agents
