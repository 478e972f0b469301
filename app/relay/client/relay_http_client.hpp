#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_client.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view relay_network_client_unavailable_error =
    "Relay network client is unavailable";

using HttpClientFactory =
    std::function<std::expected<std::shared_ptr<platform::net::HttpClient>, std::string>()>;
using RelayClock = std::function<std::chrono::system_clock::time_point()>;

// The relay's HTTP client, made on first use: 10 seconds to connect, 30 seconds for the whole
// request, no redirects. Concurrent first users wait for the one creation; a failed creation
// is kept, and the client is never made again. Beside it, the clock that stamps events.
class RelayHttpClient {
public:
    explicit RelayHttpClient(HttpClientFactory factory, RelayClock clock = std::chrono::system_clock::now);

    RelayHttpClient(const RelayHttpClient&) = delete;
    RelayHttpClient& operator=(const RelayHttpClient&) = delete;

    // The client, or `relay_network_client_unavailable_error`.
    std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> client();

    // Why creation failed, in the transport's words (for diagnostics), once it has failed.
    std::optional<std::string> creation_failure();

    std::chrono::system_clock::time_point now() const { return m_clock(); }

private:
    HttpClientFactory m_factory;
    RelayClock m_clock;
    std::once_flag m_created;
    std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> m_client;
};

// The settings of the process's client.
platform::net::HttpClientOptions relay_http_client_options();

// A certificate authority the process's client trusts beside the system's store. Only the test
// program calls it, before the client is first used, so that it can reach a loopback relay;
// the shipped program never does.
void trust_additional_relay_authority(std::string authority_pem);

// That authority, when one was given; the agents' client trusts it too.
std::optional<std::string> additional_relay_authority_pem();

// The one client of the process, shared by relay requests, discovery and media transfers.
RelayHttpClient& relay_http_client();

}  // namespace zuvo::app::relay
