#pragma once

#include <optional>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay::media {

// The URL of one media file on a community relay: "/media/", the lowercase hex SHA-256 of the
// file and an optional "." with a short suffix, on a plain https relay origin. Nothing otherwise.
std::optional<url::Url> parse_relay_media_url(std::string_view text);

}  // namespace zuvo::app::relay::media
