#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuvo::text {

// A plain decimal number as headers carry them: ASCII digits only, optionally after one leading
// "+", no spaces, no "-", no other base, and at most `maximum`. Leading zeros are allowed.
std::optional<std::uint64_t> parse_plain_decimal(std::string_view text, std::uint64_t maximum = UINT64_MAX);

}  // namespace zuvo::text
