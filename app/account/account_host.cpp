/*
 * Builds the state that the account commands share: the service's origin, an HTTP client and the
 * session store. The settings flow in two directions, the origin text through two parsing steps
 * and the certificate authority into the client's options. Only a client that cannot be made stops
 * the construction.
 */
#include "app/account/account_host.hpp"

#include <chrono>
#include <utility>

#include "app/account/accounts_origin.hpp"
#include "app/context/loopback_peer_trust.hpp"

namespace zuvo::app::account {

AccountHostSettings built_in_account_host_settings() {
    std::optional<std::string> authority;
    // An empty PEM leaves `authority` without a value, so the client gets no additional authority.
    if (const std::string_view pem = context::built_in_test_authority_pem(); !pem.empty()) {
        authority = std::string(pem);
    }
    return AccountHostSettings{std::string(ZUVO_ACCOUNTS_URL), std::move(authority)};
}

platform::net::HttpClientOptions account_http_client_options(std::optional<std::string> authority_pem) {
    platform::net::HttpClientOptions options;
    // The whole request has one limit, so connecting may use all of it.
    options.connect_timeout = std::chrono::seconds(30);
    options.total_timeout = std::chrono::seconds(30);
    options.fresh_connection_per_request = true;
    options.additional_certificate_authority_pem = std::move(authority_pem);
    return options;
}

std::expected<AccountHost, std::string> new_account_host(
    AccountHostSettings settings, std::shared_ptr<const AccountSessionStore> sessions) {
    AccountHost host;
    // Both layers of the result are tested before `**origin` reads the text. If either is empty,
    // `host.origin` stays unset and later requests end with `unconfigured_code`.
    if (auto origin = parse_accounts_origin(settings.origin_setting); origin && *origin) {
        if (auto parsed = url::Url::parse(**origin)) {
            host.origin = std::move(*parsed);
        }
    }
    auto client = platform::net::HttpClient::create(
        account_http_client_options(std::move(settings.additional_certificate_authority_pem)));
    if (!client) {
        return std::unexpected(std::string(account_http_client_text) + ": " + client.error());
    }
    host.client = std::move(*client);
    host.sessions = std::move(sessions);
    return host;
}

}  // namespace zuvo::app::account
