/*
 * Builds a request URL only after two gates: the method and path must match the route table, and
 * the origin must pass parse_relay_origin.
 */
#include "app/relay/client/relay_request_route.hpp"

#include <algorithm>

#include "app/relay/client/relay_origin.hpp"

namespace zuvo::app::relay {

std::expected<url::Url, std::string> relay_request_route(std::string_view origin, std::string_view path,
                                                         std::string_view method) {
    // Both members must match in the same row, so GET "/query" is refused although each half
    // occurs in the table.
    const bool allowed = std::ranges::any_of(
        relay_routes, [&](const RelayRoute& route) { return route.method == method && route.path == path; });
    if (!allowed) {
        return std::unexpected(std::string(unsupported_relay_request_error));
    }
    const auto relay_origin = parse_relay_origin(origin);
    if (!relay_origin) {
        return std::unexpected(relay_origin.error());
    }
    auto joined = relay_origin->join(path);
    if (!joined) {
        return std::unexpected(std::string(invalid_relay_path_error));
    }
    return joined;
}

}  // namespace zuvo::app::relay
