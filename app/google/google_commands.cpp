/*
 * Adapts three interface commands to the Google functions: each takes the host and its arguments
 * from the invocation, calls the matching function and wraps the result as JSON. A missing or
 * malformed argument ends the command before any account is touched.
 */
#include "app/google/google_commands.hpp"

#include <iostream>

#include "app/google/google_accounts.hpp"
#include "app/google/google_api_request.hpp"
#include "app/google/google_forget_account.hpp"
#include "app/google/google_host.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::google {

boost::asio::awaitable<dispatch::CommandResult> google_status(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto account, google_load_account(*host, pubkey));
    // The two fields are independent: an account record is reported even if no client is
    // configured.
    co_return json::WrittenJson(records::encode_google_status(
        records::GoogleStatus{.configured = host->client().has_value(), .account = std::move(account)}));
}

boost::asio::awaitable<dispatch::CommandResult> google_disconnect(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    // A failed revocation is written to std::cerr and does not fail the command; the errors
    // returned below are those of the key check, the token's deletion and the record's removal.
    auto forgetting =
        google_forget_account(std::move(host), invocation.runtime().blocking, std::move(pubkey), std::cerr);
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(forgetting));
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> google_request(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto request, invocation.argument<records::GoogleRequest>("request"));
    // The host, key and request are moved into the call, whose coroutine owns them from then on.
    auto calling = google_api_request(std::move(host), invocation.runtime().blocking, std::move(pubkey),
                                      std::move(request));
    ZUVO_CO_ASSIGN_OR_RETURN(auto result, co_await std::move(calling));
    co_return json::WrittenJson(records::encode_google_response(result));
}

}  // namespace zuvo::app::google
