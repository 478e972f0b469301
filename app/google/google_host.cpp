/*
 * Assembles the object that Google calls share: client settings, endpoints, HTTP client, token
 * store, clock and access token cache. Parts are gathered first, then new_google_host creates the
 * HTTP client, which can fail, and hands everything to the constructor.
 */
#include "app/google/google_host.hpp"

#include <utility>

#include "app/identity/secure_store.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::google {

// The cache is built from m_clock because parts.clock has been moved from by then. Members are
// initialised in the order of their declaration, so m_clock must stay declared before
// m_access_tokens.
GoogleHost::GoogleHost(GoogleHostParts parts, std::shared_ptr<platform::net::HttpClient> http,
                       app_agents::AgentStateRoot state_root)
    : m_client(std::move(parts.client)),
      m_endpoints(std::move(parts.endpoints)),
      m_http(std::move(http)),
      m_tokens(std::move(parts.tokens)),
      m_state_root(std::move(state_root)),
      m_clock(std::move(parts.clock)),
      m_access_tokens(std::make_shared<AccessTokenCache>(m_clock)) {}

std::expected<std::shared_ptr<GoogleHost>, std::string> new_google_host(
    GoogleHostParts parts, app_agents::AgentStateRoot state_root) {
    // Must come before parts is moved into the host below.
    auto http = platform::net::HttpClient::create(parts.http_options);
    if (!http) {
        return std::unexpected(std::string(google_http_client_text) + ": " + http.error());
    }
    return std::make_shared<GoogleHost>(std::move(parts), std::move(*http), std::move(state_root));
}

GoogleHostParts built_in_google_host_parts() {
    return GoogleHostParts{
        .client = built_in_google_client_settings(),
        .endpoints = google_endpoints(),
        .http_options = google_http_client_options(),
        .tokens = std::make_shared<KeyringGoogleTokenStore>(identity::make_os_secure_store()),
        .clock = std::make_shared<platform::SteadyClock>(),
    };
}

// Accepts exactly 64 lowercase hex digits, so a key in capitals is refused. The result views the
// caller's text and must not outlive it.
std::expected<std::string_view, std::string> require_account_key(std::string_view text) {
    if (!text::is_lower_hex(text, 64)) {
        return std::unexpected(std::string(invalid_account_key_text));
    }
    return text;
}

// The caller chooses the limit to suit what it expects; both ways of failing give fixed texts.
boost::asio::awaitable<std::expected<std::string, std::string>> read_google_answer(
    platform::net::StreamedHttpAnswer& answer, std::size_t limit) {
    return platform::net::read_whole_body(answer, limit,
                                          {.broken = unreachable_text, .too_large = answer_too_large_text});
}

}  // namespace zuvo::app::google
