#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_client.hpp"

// The headers of an answer that a plugin's page gets to see.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t host_answer_header_line_limit = 64;
inline constexpr std::size_t host_answer_header_bytes_limit = 16384;
inline constexpr std::string_view host_response_headers_too_large_text =
    "Host response headers are too large";

// Skips `set-cookie` and every line whose value holds a byte outside TAB and 0x20 to 0x7E; of
// the rest, at most 64 lines of at most 16,384 bytes of names and values together. Names in lower
// case; of a name given more than once the last value, while every retained line counts.
std::expected<std::map<std::string, std::string>, std::string> retain_answer_headers(
    const std::vector<platform::net::HttpHeader>& lines);

}  // namespace zuvo::app::plugin_host
