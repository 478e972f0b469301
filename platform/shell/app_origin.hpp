#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zuvo::platform::shell {

// The scheme and host under which the shell serves the application's own pages.
inline constexpr std::string_view app_scheme = "local";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_page_base = "local://localhost/";

// The scheme of the frames that installed plugins' pages run in, "zuvo-plugin://<frame>/": no
// page of the application's own, and trusted with nothing but what the core gave that frame.
inline constexpr std::string_view plugin_frame_scheme = "zuvo-plugin";

// The hosts under which the shell reaches its own pages, its IPC endpoint and the local media
// scheme in their http form (the policy of the pages names the last two). No website may be
// shown under them.
inline constexpr std::string_view app_page_http_host = "local.localhost";
inline constexpr std::string_view ipc_http_host = "ipc.localhost";
inline constexpr std::string_view media_http_host = "zuvo-media.localhost";
inline constexpr std::array<std::string_view, 3> shell_own_hosts{app_page_http_host, ipc_http_host,
                                                                 media_http_host};

// The origin of a URL ("scheme://host[:port]", scheme and host in lowercase), or an empty text
// for a URL without an authority.
std::string origin_of_url(std::string_view url);

// True only for the origin of the application's own pages, "local://localhost": the shell serves
// no other, so no other origin (the http form other platforms use included) is trusted here.
bool is_app_local_origin(std::string_view origin);

// Matches a URL against a scope pattern in which "*" stands for any run of characters.
bool url_matches_pattern(std::string_view url, std::string_view pattern);

}  // namespace zuvo::platform::shell
