#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/account_session_store.hpp"
#include "core/url/url.hpp"
#include "platform/net/http_client.hpp"

namespace zuvo::app::account {

inline constexpr std::string_view account_http_client_text = "account HTTP client";

// The one road to the account service, shared by every account command and never changed after
// start-up: the service's origin (none when this build has no account service), its own HTTP
// client and the store of the saved sign-in. The client and the store are safe from any thread.
struct AccountHost {
    std::optional<url::Url> origin;
    std::shared_ptr<platform::net::HttpClient> client;
    std::shared_ptr<const AccountSessionStore> sessions;
};

// What the host is built from. Zuvo passes the build setting and its own session store; the
// test host passes a loopback stand-in of the service and the authority its certificate needs.
struct AccountHostSettings {
    std::optional<std::string> origin_setting;
    std::optional<std::string> additional_certificate_authority_pem;
};

// The build setting ZUVO_ACCOUNTS_URL, fixed when the program is built; empty by default. A demo
// build also trusts its loopback peers' authority (app/context/loopback_peer_trust.hpp).
AccountHostSettings built_in_account_host_settings();

// The account HTTP client: 30 seconds per request from connecting to the answer's last byte, no
// redirects, and a connection of its own for every request, so none is ever sent twice.
platform::net::HttpClientOptions account_http_client_options(std::optional<std::string> authority_pem);

// An origin setting that is refused leaves the host without an origin. Fails only when the HTTP
// client cannot be made: "account HTTP client: " and the cause.
std::expected<AccountHost, std::string> new_account_host(AccountHostSettings settings,
                                                         std::shared_ptr<const AccountSessionStore> sessions);

}  // namespace zuvo::app::account
