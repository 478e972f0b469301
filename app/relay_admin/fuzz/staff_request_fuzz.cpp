// Any bytes as the interface's staff request: what reads is routed without a crash, and every
// route stays under the staff API's prefix on the admin host, with a JSON body of at most 4,096
// bytes and the probe's own answer limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "app/records/staff_request.hpp"
#include "app/relay_admin/staff_routes.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace relay_admin = zuvo::app::relay_admin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = zuvo::json::parse(text);
    if (!value) {
        return 0;
    }
    const auto request = zuvo::app::records::read_staff_request(*value);
    if (!request) {
        return 0;
    }
    static const auto origin = zuvo::url::Url::parse("https://admin.example.com").value();
    const auto route = relay_admin::route_staff_request(*request, origin);
    if (!route) {
        if (route.error().empty()) {
            std::abort();
        }
        return 0;
    }
    if (route->url.host() != "admin.example.com" || !route->url.pathname().starts_with("/api/admin/v1/") ||
        route->url.fragment()) {
        std::abort();
    }
    if (route->body.size() > relay_admin::longest_request_body ||
        (!route->body.empty() && !zuvo::json::parse(route->body))) {
        std::abort();
    }
    const bool is_probe = std::holds_alternative<zuvo::app::records::staff_route::Probe>(*request);
    if (route->response_limit !=
        (is_probe ? relay_admin::probe_response_limit : relay_admin::route_response_limit)) {
        std::abort();
    }
    return 0;
}
