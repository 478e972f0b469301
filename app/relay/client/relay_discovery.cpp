/*
 * Fetches a relay's information document with a plain GET and parses the body as JSON. It runs the
 * transfer itself instead of going through relay_authenticated_request, and differs from it in
 * treating a status outside success as a failure and in using its own error texts.
 */
#include "app/relay/client/relay_discovery.hpp"

#include "app/relay/client/relay_request_route.hpp"
#include "app/relay/client/relay_response.hpp"
#include "core/json/parse.hpp"
#include "platform/net/http_transfer.hpp"

namespace zuvo::app::relay {

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> relay_discover_information(
    RelayHttpClient& client, std::string origin) {
    // Working out the route first means a bad origin fails before the HTTP client is asked for,
    // and so before it is created.
    auto url = relay_request_route(origin, "/", "GET");
    if (!url) {
        co_return std::unexpected(std::move(url.error()));
    }
    auto http_client = client.client();
    if (!http_client) {
        co_return std::unexpected(http_client.error());
    }
    platform::net::HttpRequest request;
    request.method = "GET";
    request.url = url->href();
    request.headers.push_back({"Accept", "application/nostr+json"});

    auto reader = std::make_shared<ResponseBodyReader>(
        relay_information_limit,
        BodyReadTexts{std::string(discovery_failed_error), std::string(invalid_information_error)},
        StatusCheck::SuccessOnly);
    auto sending = platform::net::run_transfer(std::move(*http_client), std::move(request), reader);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    auto answer = reader->finish(result, discovery_failed_error, discovery_failed_error);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    auto document = json::parse(answer->body);
    // An empty body ends here as well, since it holds no JSON value.
    if (!document) {
        co_return std::unexpected(std::string(invalid_information_error));
    }
    co_return std::move(*document);
}

}  // namespace zuvo::app::relay
