#pragma once

#include <cstdint>
#include <string_view>

namespace zuvo::app::relay::media {

// The customary reason phrase of an HTTP status, in the older wording where the standards
// renamed one (413 "Payload Too Large"); empty for a code without one.
std::string_view http_reason_phrase(std::uint16_t status);

}  // namespace zuvo::app::relay::media
