#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/relay/client/relay_http_client.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view discovery_failed_error = "Zuvo discovery failed";
inline constexpr std::string_view invalid_information_error = "Invalid zuvo information";
inline constexpr std::uint64_t relay_information_limit = 1'048'576;

// Fetches the relay information document from the root of a relay origin (unsigned, asking for
// application/nostr+json) and parses it as one JSON value of any kind. Nothing is cached.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> relay_discover_information(
    RelayHttpClient& client, std::string origin);

}  // namespace zuvo::app::relay
