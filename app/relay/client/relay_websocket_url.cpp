#include "app/relay/client/relay_websocket_url.hpp"

#include "app/relay/client/relay_origin.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::relay {

std::optional<url::Url> websocket_origin_of(const url::Url& origin) {
    // The protocol setter moves a URL only from one special scheme to another, and never from a
    // file URL without a host; https and wss share the default port 443, so the port stays as it is.
    if (!origin.is_special() || origin.scheme() == "file" || !origin.host_record()) {
        return std::nullopt;
    }
    auto changed = url::Url::parse("wss://" + origin.host() + "/");
    if (!changed) {
        return std::nullopt;
    }
    return std::move(*changed);
}

std::expected<std::string, std::string> relay_websocket_url(std::string_view community) {
    ZUVO_ASSIGN_OR_RETURN(const url::Url origin, parse_relay_origin(community));
    const std::optional<url::Url> websocket = websocket_origin_of(origin);
    if (!websocket) {
        return std::unexpected(std::string(invalid_zuvo_error));
    }
    std::string text = websocket->href();
    while (text.ends_with('/')) {
        text.pop_back();
    }
    return text;
}

}  // namespace zuvo::app::relay
