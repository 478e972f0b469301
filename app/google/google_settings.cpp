/*
 * Supplies the fixed values that Google requests are built from: host names, endpoint URLs, the
 * OAuth client and the HTTP options. The client texts of the build go through the same trimming
 * and emptiness test as texts passed in directly.
 */
#include "app/google/google_settings.hpp"

#include "core/text/white_space.hpp"

namespace zuvo::app::google {

// The token host is listed once although two endpoints, token and revocation, use it.
std::vector<std::string> google_host_names() {
    return {std::string(gmail_api_host), std::string(general_api_host), std::string(authorization_host),
            std::string(token_host), std::string(user_information_host)};
}

GoogleEndpoints google_endpoints() {
    // Nothing is put between host and path, so each path must begin with a slash.
    const auto https = [](std::string_view host, std::string_view path) {
        return "https://" + std::string(host) + std::string(path);
    };
    return GoogleEndpoints{
        .authorization = https(authorization_host, "/o/oauth2/v2/auth"),
        .token = https(token_host, "/token"),
        .user_information = https(user_information_host, "/v1/userinfo"),
        .revocation = https(token_host, "/revoke"),
    };
}

std::optional<GoogleClientSettings> google_client_settings(std::string_view client_id,
                                                           std::string_view client_secret) {
    const std::string_view id = text::trim_unicode_white_space(client_id);
    const std::string_view secret = text::trim_unicode_white_space(client_secret);
    // Half a client counts as none: an id of " abc " with a secret of two spaces gives no
    // settings.
    if (id.empty() || secret.empty()) {
        return std::nullopt;
    }
    return GoogleClientSettings{std::string(id), SecretBytes(secret)};
}

std::optional<GoogleClientSettings> built_in_google_client_settings() {
    return google_client_settings(ZUVO_GOOGLE_CLIENT_ID, ZUVO_GOOGLE_CLIENT_SECRET);
}

platform::net::HttpClientOptions google_http_client_options() {
    platform::net::HttpClientOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    // The longest of the three time limits, 600 seconds; a smaller total here would cut long API
    // calls short.
    options.total_timeout = api_call_time_limit;
    options.default_accept = false;
    return options;
}

}  // namespace zuvo::app::google
