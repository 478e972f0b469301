#include "app/google/google_host.hpp"

#include <utility>

#include "app/identity/secure_store.hpp"
#include "core/text/hex.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::app::google {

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

std::expected<std::string_view, std::string> require_account_key(std::string_view text) {
    if (!text::is_lower_hex(text, 64)) {
        return std::unexpected(std::string(invalid_account_key_text));
    }
    return text;
}

std::string google_form_encode(const FormPairs& pairs) {
    std::size_t longest = 0;
    for (const auto& [name, value] : pairs) {
        longest += 3 * (name.size() + value.size()) + 2;
    }
    std::string encoded;
    encoded.reserve(longest);
    for (const auto& [name, value] : pairs) {
        if (!encoded.empty()) {
            encoded.push_back('&');
        }
        url::append_form_urlencoded(encoded, name);
        encoded.push_back('=');
        url::append_form_urlencoded(encoded, value);
    }
    return encoded;
}

boost::asio::awaitable<std::expected<std::string, std::string>> read_google_answer(
    platform::net::StreamedHttpAnswer& answer, std::size_t limit) {
    // A token answer's limit: small enough to hold from the start.
    constexpr std::size_t reserved_up_to = 65'536;
    std::string body;
    if (limit <= reserved_up_to) {
        body.reserve(limit);
    }
    while (true) {
        auto pulling = answer.next_chunk();
        auto chunk = co_await std::move(pulling);
        if (!chunk) {
            wipe_string(body);
            co_return std::unexpected(std::string(unreachable_text));
        }
        if (!*chunk) {
            co_return body;
        }
        if ((*chunk)->size() > limit - body.size()) {
            wipe_string(**chunk);
            wipe_string(body);
            co_return std::unexpected(std::string(answer_too_large_text));
        }
        body.append(**chunk);
        wipe_string(**chunk);
    }
}

}  // namespace zuvo::app::google
