#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"
#include "platform/net/http_client.hpp"

// What every Google exchange shares: the OAuth client of this build, Google's endpoints and API
// hosts, and how the one Google HTTP client behaves.
namespace zuvo::app::google {

inline constexpr std::string_view not_configured_text = "This copy of Zuvo has no Google sign-in configured.";
inline constexpr std::string_view google_http_client_text = "Google HTTP client";

// The OAuth 2.0 client of an installed application. The secret of such a client is not a real
// secret, but it still stays out of logs and failure texts.
struct GoogleClientSettings {
    std::string client_id;
    SecretBytes client_secret;
};

// Google's four OAuth endpoints, HTTPS URLs without a query.
struct GoogleEndpoints {
    std::string authorization;
    std::string token;
    std::string user_information;
    std::string revocation;
};

inline constexpr std::string_view gmail_api_host = "gmail.googleapis.com";
inline constexpr std::string_view general_api_host = "www.googleapis.com";
inline constexpr std::string_view authorization_host = "accounts.google.com";
inline constexpr std::string_view token_host = "oauth2.googleapis.com";
inline constexpr std::string_view user_information_host = "openidconnect.googleapis.com";

inline constexpr std::string_view gmail_scope = "https://www.googleapis.com/auth/gmail.modify";
inline constexpr std::string_view drive_scope = "https://www.googleapis.com/auth/drive";
inline constexpr std::string_view calendar_scope = "https://www.googleapis.com/auth/calendar";

// Every host a Google request may go to, for a client that sends them to a stand-in.
std::vector<std::string> google_host_names();

GoogleEndpoints google_endpoints();

// The client from its two texts, trimmed of white space; none when either is then empty.
std::optional<GoogleClientSettings> google_client_settings(std::string_view client_id,
                                                           std::string_view client_secret);

// The client of this build: the build settings ZUVO_GOOGLE_CLIENT_ID and ZUVO_GOOGLE_CLIENT_SECRET.
std::optional<GoogleClientSettings> built_in_google_client_settings();

inline constexpr std::chrono::seconds token_request_time_limit{30};
inline constexpr std::chrono::seconds revocation_time_limit{10};
inline constexpr std::chrono::seconds api_call_time_limit{600};

// No redirects followed (the client never follows one), 10 seconds to connect, every request
// with a limit of its own, and nothing sent that the caller did not write (no Accept, no
// user agent).
platform::net::HttpClientOptions google_http_client_options();

}  // namespace zuvo::app::google
