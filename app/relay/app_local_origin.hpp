#pragma once

#include <string_view>

namespace zuvo::app::relay {

// The custom scheme under which the window shell serves the application's own pages.
inline constexpr std::string_view app_scheme_name = "local";

// True for exactly the two origins of the application's own pages: "local://localhost" and
// "http://local.localhost".
bool is_app_local_origin(std::string_view text);

}  // namespace zuvo::app::relay
