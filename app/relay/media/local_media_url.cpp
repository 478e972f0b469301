/*
 * Turns the address a page uses for relay media back into the relay's own URL: the address form is
 * checked first, then its decoded path must pass parse_relay_media_url.
 */
#include "app/relay/media/local_media_url.hpp"

#include <string>

#include "app/relay/media/media_protocol_request.hpp"
#include "app/relay/media/relay_media_url.hpp"
#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"

namespace zuvo::app::relay::media {
namespace {

// An https address fits neither form and is refused.
bool is_local_media_address(const url::Url& address) {
    const std::string host = address.hostname();
    if (address.scheme() == "http") {
        return host == std::string(media_scheme_name) + ".localhost";
    }
    return address.scheme() == media_scheme_name && host == "localhost";
}

}  // namespace

std::optional<url::Url> parse_local_media_url(std::string_view text) {
    const auto address = url::Url::parse(text);
    if (!address || !is_local_media_address(*address)) {
        return std::nullopt;
    }
    if (address->port_number() || !address->username().empty() || !address->password().empty() ||
        address->query() || address->fragment()) {
        return std::nullopt;
    }
    const std::string path = address->pathname();
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    const std::string relay_address = url::percent_decode(std::string_view(path).substr(1));
    if (!text::is_valid_utf8(relay_address)) {
        return std::nullopt;
    }
    return parse_relay_media_url(relay_address);
}

}  // namespace zuvo::app::relay::media
