#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view unsupported_relay_request_error = "Unsupported relay request";
inline constexpr std::string_view invalid_relay_path_error = "Invalid relay path";
inline constexpr std::string_view invalid_relay_request_body_error = "Invalid relay request body";

struct RelayRoute {
    std::string_view method;
    std::string_view path;
};

// The only requests the core sends to a community relay's HTTP interface.
inline constexpr RelayRoute relay_routes[] = {
    {"POST", "/query"},
    {"POST", "/events"},
    {"POST", "/api/invites"},
    {"POST", "/gifs/search"},
    {"POST", "/profiles/search"},
    {"POST", "/api/invites/claim"},
    {"POST", "/huddle-video/token"},
    {"POST", "/api/invites/accept-policy"},
    {"GET", "/"},
    {"GET", "/api/join-policy"},
};

// Checks the (method, path) pair against the route table, then the origin, and gives the
// absolute URL of the request.
std::expected<url::Url, std::string> relay_request_route(std::string_view origin, std::string_view path,
                                                         std::string_view method);

}  // namespace zuvo::app::relay
