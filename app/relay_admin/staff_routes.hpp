#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/records/staff_request.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay_admin {

// The largest answer a route takes: a probe's is small, every other may be a long list.
inline constexpr std::uint64_t probe_response_limit = 8'192;
inline constexpr std::uint64_t route_response_limit = 52'428'800;
// The largest body a request sends.
inline constexpr std::size_t longest_request_body = 4'096;

inline constexpr std::string_view reason_too_long_text = "Reason is too long";
inline constexpr std::string_view timeout_duration_only_text =
    "A duration is required for a timeout and only for a timeout";
inline constexpr std::string_view timeout_needs_duration_text = "A timeout needs a duration";
inline constexpr std::string_view delete_takes_no_duration_text = "A delete takes no duration";
inline constexpr std::string_view ban_takes_no_duration_text = "A ban takes no duration";
inline constexpr std::string_view search_is_empty_text = "Search is empty";

// A staff call ready to send: an absolute URL under the admin origin's "/api/admin/v1", the HTTP
// method, the compact JSON body (empty when the route sends none) and the answer's size limit.
struct AdminRoute {
    url::Url url;
    std::string method;
    std::string body;
    std::uint64_t response_limit = route_response_limit;

    friend bool operator==(const AdminRoute&, const AdminRoute&) = default;
};

// Checks every field of the request in the route's order and gives the call, or the first
// check's message. Pure: nothing is sent and nothing is kept. `admin_origin` is the confirmed
// https origin of the staff API.
std::expected<AdminRoute, std::string> route_staff_request(const records::StaffRequest& request,
                                                           const url::Url& admin_origin);

}  // namespace zuvo::app::relay_admin
