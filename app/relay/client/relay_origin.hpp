#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view invalid_relay_origin_error = "Invalid relay origin";
inline constexpr std::string_view relay_origin_rules_error =
    "Relay access requires an HTTPS origin without credentials or a path";
inline constexpr std::size_t relay_origin_text_limit = 2048;

// A community relay's address: an https URL with a host, any port, no credentials, the path "/"
// and no query or fragment, parsed from at most 2048 bytes.
std::expected<url::Url, std::string> parse_relay_origin(std::string_view text);

}  // namespace zuvo::app::relay
