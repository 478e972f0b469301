#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view invalid_zuvo_error = "Invalid zuvo";

// An origin (its host and port, path "/") with the scheme changed to wss as the URL standard's
// protocol setter changes it; nothing when the URL refuses the change.
std::optional<url::Url> websocket_origin_of(const url::Url& origin);

// The community's relay WebSocket URL: "wss://" and the host (with ":" and the port unless it is
// 443), no "/" at the end. The origin's own refusals pass through; a URL that refuses the wss
// scheme is "Invalid zuvo".
std::expected<std::string, std::string> relay_websocket_url(std::string_view community);

}  // namespace zuvo::app::relay
