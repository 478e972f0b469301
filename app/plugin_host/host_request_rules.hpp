#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "plugin-manager/records/host_grants.hpp"

// What a plugin's page may send through the core, checked before anything is sent: the URL, the
// method, the body's size and the headers, and whether the URL's origin is one its manifest
// declares. Pure; shared by requests and uploads.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t host_request_url_limit = 2048;
inline constexpr std::size_t host_request_body_limit = 1048576;
inline constexpr std::size_t host_request_header_count_limit = 32;
inline constexpr std::size_t host_request_header_bytes_limit = 8192;

inline constexpr std::string_view invalid_host_request_url_text = "Invalid host request URL";
inline constexpr std::string_view host_request_needs_https_text =
    "Host requests require HTTPS without URL credentials";
inline constexpr std::string_view invalid_host_request_method_text = "Invalid host request method";
inline constexpr std::string_view host_request_body_too_large_text = "Host request body is too large";
inline constexpr std::string_view host_request_headers_too_large_text = "Host request headers are too large";
inline constexpr std::string_view invalid_host_request_header_text = "Invalid host request header";
inline constexpr std::string_view host_request_header_not_allowed_text = "Host request header is not allowed";
inline constexpr std::string_view host_request_origin_not_declared_text =
    "Host request origin is not declared";

// A request that passed the rules and goes on the wire unchanged.
struct ValidatedHostRequest {
    url::Url url;
    std::string method;
    // Names in lower case, one value each.
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
};

// The first rule the request breaks decides the message; headers are taken in the byte order of
// the names the page wrote, so of two names that differ only in case the later one's value wins.
std::expected<ValidatedHostRequest, std::string> host_request_validate(
    std::string_view url_text, std::string_view method, const std::map<std::string, std::string>& headers,
    const std::optional<std::string>& body);

// Whether the URL's serialised origin equals one of the declared origins byte for byte; the
// entries themselves are taken as written.
bool host_origin_declared(const plugin_manager::records::HostGrants& grants, const url::Url& url);

}  // namespace zuvo::app::plugin_host
