/*
 * Turns a request of the media scheme into a relay URL and an optional byte window, or into the
 * HTTP status that refuses it. The query is cut off before the path is percent-decoded, so an
 * escaped "%3F" remains part of the relay address. The Range header is read only after the address
 * has been accepted, and a request without one carries no window.
 */
#include "app/relay/media/media_protocol_request.hpp"

#include <string>

#include "app/relay/media/relay_media_url.hpp"
#include "core/media/media_response_type.hpp"
#include "core/text/decimal_text.hpp"
#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::uint16_t method_not_allowed = 405;
constexpr std::uint16_t bad_request = 400;
constexpr std::uint16_t forbidden = 403;
constexpr std::uint16_t range_not_satisfiable = 416;
// The highest first byte whose 4 MiB window still fits in 64 bits.
constexpr std::uint64_t highest_window_start = UINT64_MAX - media_window_cap + 1;

// The path of the URI without its query (or fragment); "/" for a scheme and host alone.
std::string_view path_of(std::string_view uri) {
    if (const std::size_t scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
        const std::string_view after = uri.substr(scheme_end + 3);
        const std::size_t authority_end = after.find_first_of("/?#");
        uri = authority_end == std::string_view::npos ? std::string_view() : after.substr(authority_end);
        if (uri.empty() || uri.front() != '/') {
            return "/";
        }
    }
    return uri.substr(0, uri.find_first_of("?#"));
}

std::expected<MediaWindow, std::uint16_t> window_of(std::string_view range) {
    if (!zuvo::media::is_visible_header_text(range)) {
        return std::unexpected(range_not_satisfiable);
    }
    constexpr std::string_view unit = "bytes=";
    if (range.size() <= unit.size() || !range.starts_with(unit)) {
        return std::unexpected(range_not_satisfiable);
    }
    const std::string_view rest = range.substr(unit.size());
    const std::size_t dash = rest.find('-');
    // A dash at the front is a suffix range such as "bytes=-500", which cannot be placed without
    // knowing the file's length.
    if (dash == std::string_view::npos || dash == 0) {
        return std::unexpected(range_not_satisfiable);
    }
    // The upper bound keeps the addition below from wrapping round 64 bits.
    const auto first = text::parse_plain_decimal(rest.substr(0, dash), highest_window_start);
    if (!first) {
        return std::unexpected(range_not_satisfiable);
    }
    // Starts with the widest window allowed: "bytes=100-" gives 100 to 4194403.
    MediaWindow window{*first, *first + media_window_cap - 1};
    if (const std::string_view second = rest.substr(dash + 1); !second.empty()) {
        const auto last = text::parse_plain_decimal(second);
        if (!last) {
            return std::unexpected(range_not_satisfiable);
        }
        // A given end can only shorten the window: "bytes=0-99" stays as it is, "bytes=0-9999999"
        // is cut to 4194303. In a list such as "0-1,5-6" the text after the first dash is no plain
        // number and was refused above.
        window.last = std::min(window.last, *last);
    }
    // Catches a reversed range such as "bytes=5-3".
    if (window.last < window.first) {
        return std::unexpected(range_not_satisfiable);
    }
    return window;
}

}  // namespace

std::expected<MediaProtocolRequest, std::uint16_t> parse_media_protocol_request(
    std::string_view method, std::string_view uri, std::optional<std::string_view> range) {
    if (method != "GET") {
        return std::unexpected(method_not_allowed);
    }
    const std::string_view path = path_of(uri);
    if (path.empty() || path.front() != '/') {
        return std::unexpected(bad_request);
    }
    const std::string address = url::percent_decode(path.substr(1));
    if (!text::is_valid_utf8(address)) {
        return std::unexpected(bad_request);
    }
    auto url = parse_relay_media_url(address);
    if (!url) {
        return std::unexpected(forbidden);
    }
    if (!range) {
        return MediaProtocolRequest{std::move(*url), std::nullopt};
    }
    auto window = window_of(*range);
    if (!window) {
        return std::unexpected(window.error());
    }
    return MediaProtocolRequest{std::move(*url), *window};
}

}  // namespace zuvo::app::relay::media
