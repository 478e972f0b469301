/*
 * Creates the HTTP client on first use and keeps it for sharing. client() and creation_failure()
 * use one once-flag, so whichever is called first runs the factory and both then read the same
 * stored result.
 */
#include "app/relay/client/relay_http_client.hpp"

namespace zuvo::app::relay {

// m_client starts as a failure only to hold a value until the first use overwrites it.
RelayHttpClient::RelayHttpClient(HttpClientFactory factory, RelayClock clock)
    : m_factory(std::move(factory)), m_clock(std::move(clock)), m_client(std::unexpected(std::string())) {}

std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> RelayHttpClient::client() {
    // A failure returned by the factory is stored too, so later calls repeat it without a retry.
    // Only an exception leaves the flag unset and lets the next call try again.
    std::call_once(m_created, [this] { m_client = m_factory(); });
    if (!m_client) {
        return std::unexpected(std::string(relay_network_client_unavailable_error));
    }
    return m_client;
}

std::optional<std::string> RelayHttpClient::creation_failure() {
    std::call_once(m_created, [this] { m_client = m_factory(); });
    if (m_client) {
        return std::nullopt;
    }
    // Gives the factory's own text, which client() replaces with a fixed one.
    return m_client.error();
}

platform::net::HttpClientOptions relay_http_client_options() {
    platform::net::HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.total_timeout = std::chrono::seconds(30);
    return options;
}

namespace {

// Set at most once, before any thread uses the client.
std::optional<std::string>& additional_relay_authority() {
    static std::optional<std::string> authority_pem;
    return authority_pem;
}

}  // namespace

void trust_additional_relay_authority(std::string authority_pem) {
    additional_relay_authority() = std::move(authority_pem);
}

std::optional<std::string> additional_relay_authority_pem() {
    return additional_relay_authority();
}

RelayHttpClient& relay_http_client() {
    // The one piece of process-wide state here: the connection cache must be shared by every
    // request of the process.
    static RelayHttpClient client([] {
        // Runs at the first client() or creation_failure() call, not when the static is
        // constructed; an authority set after that call has no effect.
        platform::net::HttpClientOptions options = relay_http_client_options();
        options.additional_certificate_authority_pem = additional_relay_authority_pem();
        return platform::net::HttpClient::create(std::move(options));
    });
    return client;
}

}  // namespace zuvo::app::relay
