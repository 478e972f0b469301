#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::string_view media_scheme_name = "zuvo-media";
inline constexpr std::uint64_t media_window_cap = 4'194'304;

// The bytes first to last of one answer; last − first < 4 MiB.
struct MediaWindow {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    friend bool operator==(const MediaWindow&, const MediaWindow&) = default;
};

struct MediaProtocolRequest {
    url::Url url;
    std::optional<MediaWindow> window;
};

// Reads a request of the media scheme, whose path is "/" and the percent-encoded relay media
// URL (the scheme, host and query of the scheme URL are ignored), with its Range header when
// it sent one. Refusals are statuses, judged in this order: 405 not GET, 400 a path that does
// not begin with "/" or does not decode to UTF-8, 403 not a relay media URL, 416 a Range that
// is not one "bytes=first-[last]" (suffixes, lists and bytes beyond visible ASCII refused). A
// window reaches at most 4 MiB.
std::expected<MediaProtocolRequest, std::uint16_t> parse_media_protocol_request(
    std::string_view method, std::string_view uri, std::optional<std::string_view> range);

}  // namespace zuvo::app::relay::media
