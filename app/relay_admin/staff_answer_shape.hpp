#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/records/staff_request.hpp"

namespace zuvo::app::relay_admin {

// Whether a 2xx answer has the shape that the request's route promises: its parsed body (nothing
// for an empty body) reads as the route's record, list or page. Only a lifted restriction answers
// with an empty body, and only a direct action looks at the status (200 with "succeeded", 202
// with "pending"). What was read is dropped: the interface receives the value itself.
bool decode_staff_response(const records::StaffRequest& request, std::uint16_t status,
                           const std::optional<nlohmann::json>& value);

// Whether one element of a list answer reads as the route's record.
using ListElementCheck = bool (*)(const nlohmann::json& element);

// For a route that answers with a list, the check of its elements, so that a long list can be
// checked one element at a time as it arrives; nothing for every other route.
std::optional<ListElementCheck> staff_list_element_check(const records::StaffRequest& request);

}  // namespace zuvo::app::relay_admin
