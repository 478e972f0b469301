/*
 * Answers a page request from the asset table. The requested path is first tidied into a lookup
 * text, then tried in several spellings, and the first one found supplies the body and the content
 * type. HTML pages also get the content security policy, extended by the hashes of their own
 * scripts. Nothing is kept between requests.
 */
#include "app/context/asset_serving.hpp"

#include <array>
#include <utility>

namespace zuvo::app::context {
namespace {

constexpr std::string_view main_page = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

// "/" followed by the path's non-empty components joined by "/"; an empty path is the main page.
std::string lookup_text_of(std::string_view request_path) {
    // Repeated and trailing slashes vanish: "/a//b/" becomes "/a/b", and "/" alone becomes the
    // main page. Components are otherwise copied as they come, without percent-decoding.
    std::string lookup;
    std::size_t start = 0;
    while (start <= request_path.size()) {
        std::size_t end = request_path.find('/', start);
        if (end == std::string_view::npos) {
            end = request_path.size();
        }
        if (end > start) {
            lookup += '/';
            lookup.append(request_path.substr(start, end - start));
        }
        // When no slash is left, `end` is the path's size, so this step passes it and ends the
        // loop.
        start = end + 1;
    }
    if (lookup.empty()) {
        return std::string(main_page);
    }
    return lookup;
}

}  // namespace

std::string_view content_type_of(std::string_view asset_path) {
    // The array size must match the number of rows. A spare row would hold an empty extension,
    // which every path ends with, and its empty type would be returned instead of the fallback.
    // Row order is free, as ".js" is no ending of ".json".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wav", "audio/wav"},
        {".m4a", "audio/mp4"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".map", "application/json"},
    }};
    for (const auto& [extension, type] : types) {
        if (ends_with(asset_path, extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

// With a hash H, "script-src 'self'; img-src data:" becomes "script-src 'self' H; img-src data:".
// Only the first script-src is extended, and a policy without one comes back unchanged.
std::string add_script_hashes(std::string_view content_security_policy, std::span<const HashSource> hashes) {
    constexpr std::string_view directive = "script-src";
    std::string policy(content_security_policy);
    std::size_t position = 0;
    while ((position = policy.find(directive, position)) != std::string::npos) {
        const bool starts_directive =
            position == 0 || policy[position - 1] == ' ' || policy[position - 1] == ';';
        const std::size_t after = position + directive.size();
        // Checking both ends of the match skips longer names such as script-src-elem, where a
        // hyphen follows.
        const bool whole_name = after == policy.size() || policy[after] == ' ' || policy[after] == ';';
        if (starts_directive && whole_name) {
            std::size_t end = policy.find(';', after);
            if (end == std::string::npos) {
                end = policy.size();
            }
            std::string sources;
            for (const HashSource& hash : hashes) {
                sources += ' ';
                // The source is written as stored, so it must already include the quotes the
                // policy syntax needs.
                sources.append(hash.source);
            }
            policy.insert(end, sources);
            return policy;
        }
        position = after;
    }
    return policy;
}

std::optional<ServedAsset> serve_app_asset(const AssetTable& table, std::string_view request_path,
                                           std::string_view content_security_policy) {
    const std::string lookup = lookup_text_of(request_path);
    // "/docs" is tried as "/docs", "/docs.html", "/docs/index.html" and finally the main page. An
    // unknown path therefore gets the main page, and nothing is returned only when that is missing
    // too.
    const std::array<std::string, 4> candidates{lookup, lookup + ".html", lookup + "/index.html",
                                                std::string(main_page)};
    for (const std::string& candidate : candidates) {
        std::optional<std::vector<std::uint8_t>> body = table.get_asset(candidate);
        if (!body) {
            continue;
        }
        // The type follows the candidate that was found, not the request, so a missing "/x.png"
        // answered by the main page is sent as text/html.
        ServedAsset served{candidate, std::string(content_type_of(candidate)), std::move(*body),
                           std::nullopt};
        if (ends_with(candidate, ".html")) {
            served.content_security_policy =
                add_script_hashes(content_security_policy, table.page_hashes_of(candidate));
        }
        return served;
    }
    return std::nullopt;
}

}  // namespace zuvo::app::context
