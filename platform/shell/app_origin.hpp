#pragma once

#include <string>
#include <string_view>

namespace zuvo::platform::shell {

// The scheme and host under which the shell serves the application's own pages.
inline constexpr std::string_view app_scheme = "local";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_page_base = "local://localhost/";

// The origin of a URL ("scheme://host[:port]", scheme and host in lowercase), or an empty text
// for a URL without an authority.
std::string origin_of_url(std::string_view url);

// True only for the origin of the application's own pages, "local://localhost": the shell serves
// no other, so no other origin (the http form other platforms use included) is trusted here.
bool is_app_local_origin(std::string_view origin);

// Matches a URL against a scope pattern in which "*" stands for any run of characters.
bool url_matches_pattern(std::string_view url, std::string_view pattern);

}  // namespace zuvo::platform::shell
