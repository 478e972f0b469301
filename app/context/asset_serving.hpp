#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/asset_table.hpp"

namespace zuvo::app::context {

// What the window shell sends for one request of the application's own origin.
struct ServedAsset {
    std::string asset_path;
    std::string content_type;
    std::vector<std::uint8_t> body;
    // Present for pages: the policy with the page's hashes added to its script-src.
    std::optional<std::string> content_security_policy;
};

// Answers a request path of the application's origin from the table, with the fallbacks of the
// interface's routes (".html", "/index.html", then the main page); nothing means not found.
std::optional<ServedAsset> serve_app_asset(const AssetTable& table, std::string_view request_path,
                                           std::string_view content_security_policy);

// The policy with `hashes` appended to the sources of its script-src directive.
std::string add_script_hashes(std::string_view content_security_policy, std::span<const HashSource> hashes);

std::string_view content_type_of(std::string_view asset_path);

}  // namespace zuvo::app::context
