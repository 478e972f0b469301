#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_agents/agent_state_store.hpp"
#include "app/google/access_token_cache.hpp"
#include "app/google/google_settings.hpp"
#include "app/google/google_token_store.hpp"
#include "app/google/pending_sign_ins.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view invalid_account_key_text = "Invalid account key";
inline constexpr std::string_view google_account_key_prefix = "zuvo.google.";
inline constexpr std::string_view unreachable_text =
    "Zuvo couldn't reach Google. Check the connection and try again.";
inline constexpr std::string_view answer_too_large_text =
    "Google's answer is too large. Save it to a file instead.";

// What a Google host is made of. Zuvo passes the build's client, Google's endpoints, the
// desktop's credential store and the steady clock; tests pass stand-ins of each.
struct GoogleHostParts {
    std::optional<GoogleClientSettings> client;
    GoogleEndpoints endpoints;
    platform::net::HttpClientOptions http_options;
    std::shared_ptr<const GoogleTokenStore> tokens;
    std::shared_ptr<platform::Clock> clock;
};

// The managed state of the Google integration, shared by every Google command and never changed
// after start-up but for its access-token cache: the OAuth client (none when this build has
// none), Google's endpoints, the one HTTP client of every Google request, the refresh-token
// store, the agent state store folder (or why there is none) where the account records live,
// the access tokens and the sign-ins in flight.
class GoogleHost {
public:
    GoogleHost(GoogleHostParts parts, std::shared_ptr<platform::net::HttpClient> http,
               app_agents::AgentStateRoot state_root);

    [[nodiscard]] const std::optional<GoogleClientSettings>& client() const { return m_client; }
    [[nodiscard]] const GoogleEndpoints& endpoints() const { return m_endpoints; }
    [[nodiscard]] const std::shared_ptr<platform::net::HttpClient>& http() const { return m_http; }
    [[nodiscard]] const std::shared_ptr<const GoogleTokenStore>& tokens() const { return m_tokens; }
    [[nodiscard]] const app_agents::AgentStateRoot& state_root() const { return m_state_root; }
    [[nodiscard]] AccessTokenCache& access_tokens() const { return *m_access_tokens; }
    [[nodiscard]] PendingSignIns& pending_sign_ins() const { return *m_pending_sign_ins; }
    // The monotonic clock of token lifetimes and sign-in deadlines.
    [[nodiscard]] platform::Clock& clock() const { return *m_clock; }

private:
    std::optional<GoogleClientSettings> m_client;
    GoogleEndpoints m_endpoints;
    std::shared_ptr<platform::net::HttpClient> m_http;
    std::shared_ptr<const GoogleTokenStore> m_tokens;
    app_agents::AgentStateRoot m_state_root;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<AccessTokenCache> m_access_tokens;
    std::shared_ptr<PendingSignIns> m_pending_sign_ins = std::make_shared<PendingSignIns>();
};

// Fails only when the HTTP client cannot be made: "Google HTTP client: " and the cause.
std::expected<std::shared_ptr<GoogleHost>, std::string> new_google_host(
    GoogleHostParts parts, app_agents::AgentStateRoot state_root);

// The parts of Zuvo's own host: the build's client and the desktop's credential store.
GoogleHostParts built_in_google_host_parts();

// The text when it is 64 lowercase hexadecimal characters, else "Invalid account key".
std::expected<std::string_view, std::string> require_account_key(std::string_view text);

// The rest of an answer's body, refused once it would pass `limit` bytes ("Google's answer is
// too large. Save it to a file instead.") or when it breaks off (the unreachable text). The
// status is the caller's to judge. Room for a small limit is taken up front, so an answer that
// holds a token is never moved and leaves no copy behind.
boost::asio::awaitable<std::expected<std::string, std::string>> read_google_answer(
    platform::net::StreamedHttpAnswer& answer, std::size_t limit);

}  // namespace zuvo::app::google
