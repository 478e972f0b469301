#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/client/relay_response.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view invalid_relay_method_error = "Invalid relay method";
inline constexpr std::string_view relay_authentication_encoding_error =
    "Could not encode relay authentication";
inline constexpr std::string_view relay_request_unconfirmed_error = "Relay request could not be confirmed";

inline constexpr std::uint64_t relay_response_limit_16_mib = 16'777'216;
inline constexpr std::uint64_t relay_response_limit_2_mib = 2'097'152;
inline constexpr std::uint64_t relay_response_limit_1_mib = 1'048'576;
inline constexpr std::uint64_t relay_response_limit_64_kib = 65'536;

enum class RelayAuthorization {
    // A signed request authorisation event in the Authorization header.
    Signed,
    // No authorisation and no body: a GET of what the relay shows anyone (its information
    // document, its join policy).
    Unsigned,
};

struct RelayRequest {
    url::Url url;
    // Also the value of the "method" tag, unchanged.
    std::string method;
    // Absent and empty differ: an empty body is still a body.
    std::optional<std::string> body;
    std::shared_ptr<RelayEventSigner> identity;
    std::uint64_t response_limit = 0;
    RelayAuthorization authorize = RelayAuthorization::Signed;
};

// True for an HTTP method token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_http_method_token(std::string_view method);

// Sends one request to a community relay through the relay client and reads its answer under
// the request's limit. Every status is an answer; the failures are single texts.
boost::asio::awaitable<std::expected<RelayResponse, std::string>> relay_authenticated_request(
    RelayHttpClient& client, RelayRequest request);

}  // namespace zuvo::app::relay
