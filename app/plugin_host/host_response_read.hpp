#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/relay_results.hpp"
#include "platform/net/http_client.hpp"
#include "platform/runtime.hpp"

// Sending a plugin's checked request and reading its answer, shared by requests and uploads.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t host_answer_body_limit = 16777216;
inline constexpr std::string_view host_request_client_unavailable_text = "Host request client is unavailable";
inline constexpr std::string_view host_request_failed_text = "Host request failed";
inline constexpr std::string_view host_response_failed_text = "Host response failed";
inline constexpr std::string_view host_response_too_large_text = "Host response is too large";
inline constexpr std::string_view host_response_not_utf8_text = "Host response is not UTF-8";

// The options of the client made for one call and dropped after it, so that nothing (a
// connection, a cookie) is shared between calls: a connection of its own, HTTP/1.1, the proxy
// the environment names, the whole exchange within `total_limit`, and `authority_pem` trusted
// beside the system's store when given (loopback test peers).
platform::net::HttpClientOptions host_request_client_options(std::chrono::milliseconds total_limit,
                                                             std::optional<std::string> authority_pem);

// Sends the request and reads the answer: every status is an answer; its headers as
// retain_answer_headers keeps them, and its whole body, at most 16 MiB, as UTF-8 text.
platform::Task<std::expected<records::HostResponse, std::string>> host_response_read(
    std::shared_ptr<platform::net::HttpClient> client, platform::net::HttpRequest request);

}  // namespace zuvo::app::plugin_host
