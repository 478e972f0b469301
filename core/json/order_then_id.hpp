#pragma once

#include <nlohmann/json.hpp>

namespace zuvo::json {

// The "less than" of a sort of JSON objects: by the integer member "order" (an object without
// one, or with a fraction, an exponent or a value above 2^63-1, sorts first), then by the string
// member "id" in UTF-16 order (a missing or non-string id counts as the empty text).
bool compare_order_then_id(const nlohmann::json& left, const nlohmann::json& right);

}  // namespace zuvo::json
