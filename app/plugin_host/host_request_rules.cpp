/*
 * Decides whether a page's request may be sent, and builds the form in which it is sent.
 * host_request_validate runs the cheap whole-request tests first and returns at the first broken
 * rule, then checks the headers one by one while copying them under lower-case names. The origin
 * is tested apart, in host_origin_declared, because it needs the plugin's grants, which callers
 * look up after the rules have passed.
 */
#include "app/plugin_host/host_request_rules.hpp"

#include <algorithm>
#include <array>

#include "core/text/ascii_case.hpp"
#include "platform/net/http_request_check.hpp"

namespace zuvo::app::plugin_host {
namespace {

// Framing and connection handling stay the client's, and cookies are never carried.
constexpr std::array<std::string_view, 12> refused_header_names = {"te",
                                                                   "host",
                                                                   "cookie",
                                                                   "trailer",
                                                                   "upgrade",
                                                                   "connection",
                                                                   "keep-alive",
                                                                   "content-length",
                                                                   "proxy-connection",
                                                                   "transfer-encoding",
                                                                   "proxy-authenticate",
                                                                   "proxy-authorization"};

// Matched with case, so "get" is refused.
constexpr std::array<std::string_view, 6> allowed_methods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};

bool is_allowed_value(std::string_view value) {
    return std::ranges::none_of(value, [](char character) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
        // below 0x20, and refuse non-ASCII values. CR and LF are refused here, so a value cannot
        // end its header line early; tab is the one control character let through.
        const auto byte = static_cast<unsigned char>(character);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

std::unexpected<std::string> rule_refusal(std::string_view text) {
    return std::unexpected(std::string(text));
}

}  // namespace

std::expected<ValidatedHostRequest, std::string> host_request_validate(
    std::string_view url_text, std::string_view method, const std::map<std::string, std::string>& headers,
    const std::optional<std::string>& body) {
    // The length is tested before parsing, so the parser never sees more than 2048 bytes.
    if (url_text.size() > host_request_url_limit) {
        return rule_refusal(invalid_host_request_url_text);
    }
    auto parsed = url::Url::parse(url_text);
    if (!parsed) {
        return rule_refusal(invalid_host_request_url_text);
    }
    if (parsed->scheme() != "https" || !parsed->username().empty() || !parsed->password().empty()) {
        return rule_refusal(host_request_needs_https_text);
    }
    if (std::ranges::find(allowed_methods, method) == allowed_methods.end()) {
        return rule_refusal(invalid_host_request_method_text);
    }
    if (body && body->size() > host_request_body_limit) {
        return rule_refusal(host_request_body_too_large_text);
    }
    if (headers.size() > host_request_header_count_limit) {
        return rule_refusal(host_request_headers_too_large_text);
    }
    // Names and values count, separators do not: 32 headers of 256 bytes each make 8192 and pass,
    // one byte more is refused. Both header limits apply to the map as written, so "X-A" and "x-a"
    // count twice although they end up as one header.
    std::size_t header_bytes = 0;
    for (const auto& [name, value] : headers) {
        header_bytes += name.size() + value.size();
    }
    if (header_bytes > host_request_header_bytes_limit) {
        return rule_refusal(host_request_headers_too_large_text);
    }
    ValidatedHostRequest validated{std::move(*parsed), std::string(method), {}, body};
    // The map is in byte order of the names as written, so a later name replaces an earlier one.
    for (const auto& [name, value] : headers) {
        if (!platform::net::is_http_token(name)) {
            return rule_refusal(invalid_host_request_header_text);
        }
        // The refused names are listed in lower case, so the name is folded before the search;
        // "Cookie" and "COOKIE" are both caught. A name added to that list must be in lower case
        // too.
        std::string lower = text::lowercase_ascii(name);
        if (std::ranges::find(refused_header_names, lower) != refused_header_names.end()) {
            return rule_refusal(host_request_header_not_allowed_text);
        }
        if (!is_allowed_value(value)) {
            return rule_refusal(invalid_host_request_header_text);
        }
        // For "X-A" and "x-a" the capital sorts first (0x58 before 0x78), so the value of "x-a"
        // stays.
        validated.headers.insert_or_assign(std::move(lower), value);
    }
    return validated;
}

bool host_origin_declared(const plugin_manager::records::HostGrants& grants, const url::Url& url) {
    const std::string origin = url.origin();
    // With no declared origins the search finds nothing and every URL is refused.
    return std::ranges::find(grants.network_origins, origin) != grants.network_origins.end();
}

}  // namespace zuvo::app::plugin_host
