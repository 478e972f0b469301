#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/net/http_client.hpp"

// What an answer's head says before its body is read.
namespace zuvo::app::relay_admin {

// Whether a sign-in page or gateway answered: any 3xx, or an HTML content type.
bool check_admin_response_type(std::uint16_t status, std::span<const platform::net::HttpHeader> headers);

}  // namespace zuvo::app::relay_admin
