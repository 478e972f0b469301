#pragma once

#include <cstddef>
#include <span>

#include <nlohmann/json.hpp>

namespace zuvo::json {

// At least as many bytes as the compact text of the value takes, so a buffer reserved to it never
// moves while the text is written (and leaves no copy of a secret behind when it would).
std::size_t compact_text_bound(const nlohmann::json& value);

// Whether the values written as one compact array take at most `limit` bytes. The array itself is
// never built: the brackets, the commas and each value's own text are counted one by one, and
// counting stops once past the limit.
bool compact_array_fits(std::span<const nlohmann::json> values, std::size_t limit);

}  // namespace zuvo::json
