#pragma once

#include <cstdint>
#include <string_view>

namespace zuvo::platform::net {

// The reason phrase of a status code from the registered list, in the older wording where the
// standards renamed one (413 "Payload Too Large"); empty for a code the list lacks.
std::string_view registered_reason_phrase(std::uint16_t status);

// The reason phrase of a status code from the registered list ("Not Found" for 404, "Payload Too
// Large" for 413), or "<unknown status code>" for one the list lacks; never the server's own words.
std::string_view http_reason_phrase(std::uint16_t status);

}  // namespace zuvo::platform::net
