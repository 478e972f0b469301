/*
 * Builds one HTTP request, signs it unless told otherwise, runs the transfer and turns the
 * collected answer into a RelayResponse. The signed path goes through clock, nonce, template,
 * signer and header value in that order, and a failure in one of these steps returns before the
 * transfer starts. The body reader is shared: the transfer is given it, and the closing finish
 * call takes from it either the answer or an error text.
 */
#include "app/relay/client/relay_authenticated_request.hpp"

#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_clock.hpp"
#include "platform/net/http_request_check.hpp"
#include "platform/net/http_transfer.hpp"

namespace zuvo::app::relay {

bool is_http_method_token(std::string_view method) {
    return platform::net::is_http_token(method);
}

boost::asio::awaitable<std::expected<RelayResponse, std::string>> relay_authenticated_request(
    RelayHttpClient& client, RelayRequest request) {
    auto http_client = client.client();
    if (!http_client) {
        co_return std::unexpected(http_client.error());
    }
    if (!is_http_method_token(request.method)) {
        co_return std::unexpected(std::string(invalid_relay_method_error));
    }
    platform::net::HttpRequest http;
    http.method = request.method;
    http.url = request.url.href();

    // This branch reads neither identity nor body, so a null identity is fine here, while the
    // signed branch dereferences it.
    if (request.authorize == RelayAuthorization::Unsigned) {
        http.headers.push_back({"Accept", "application/nostr+json"});
    } else {
        const auto seconds = relay_seconds_at(client.now());
        if (!seconds) {
            co_return std::unexpected(seconds.error());
        }
        std::optional<std::string> nonce = new_relay_nonce();
        // A failed random source is reported with the encoding text too.
        if (!nonce) {
            co_return std::unexpected(std::string(relay_authentication_encoding_error));
        }
        // The template takes the same URL text and method that http carries, and hashes the body
        // before it is moved below. Changing one of them afterwards would leave the signature
        // describing a different request.
        crypto::EventTemplate event = request_authorization_template(http.url, request.method, request.body,
                                                                     std::move(*nonce), *seconds);
        auto signing = request.identity->sign_event(std::move(event));
        auto signed_event = co_await std::move(signing);
        if (!signed_event) {
            co_return std::unexpected(std::move(signed_event.error()));
        }
        std::optional<std::string> authorization = nostr_authorization_header_value(*signed_event);
        if (!authorization) {
            co_return std::unexpected(std::string(relay_authentication_encoding_error));
        }
        http.headers.push_back({"Authorization", std::move(*authorization)});
        http.headers.push_back({"Content-Type", "application/json"});
        http.body = std::move(request.body);
    }

    auto reader = std::make_shared<ResponseBodyReader>(request.response_limit, relay_body_read_texts());
    auto sending = platform::net::run_transfer(std::move(*http_client), std::move(http), reader);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    auto answer = reader->finish(result, relay_request_unconfirmed_error);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return relay_response_from(std::move(*answer));
}

}  // namespace zuvo::app::relay
