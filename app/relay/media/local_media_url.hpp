#pragma once

#include <optional>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay::media {

// The relay media URL that a page's address of relay media stands for: either
// "zuvo-media://localhost/<encoded relay media URL>" or the same path on the plain-HTTP host
// "zuvo-media.localhost" under which web views present the scheme, with no port, credentials,
// query or fragment. Nothing for any other text.
std::optional<url::Url> parse_local_media_url(std::string_view text);

}  // namespace zuvo::app::relay::media
