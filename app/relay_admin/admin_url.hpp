#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url/url.hpp"

namespace zuvo::app::relay_admin {

// Where every route of the staff API lives on its origin.
inline constexpr std::string_view admin_api_prefix = "/api/admin/v1";
inline constexpr std::string_view invalid_admin_path_text = "Invalid admin path";

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The admin origin joined with the prefix and `path`, and the pairs, when there are any, as an
// application/x-www-form-urlencoded query in their order; with none the URL has no "?".
std::expected<url::Url, std::string> build_admin_url(const url::Url& origin, std::string_view path,
                                                     const QueryPairs& query);

}  // namespace zuvo::app::relay_admin
