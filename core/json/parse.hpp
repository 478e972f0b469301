#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/text_reader.hpp"

namespace zuvo::json {

// Reads one JSON value from UTF-8 text with the strict reader: whitespace is space, tab, line
// feed and carriage return only; no byte-order mark; at most 127 arrays and objects open at
// once ("recursion limit exceeded"); a -0, a fraction, an exponent or an integer beyond both
// integer ranges gives a double, and a number beyond the double range is refused; strings must
// be valid UTF-8 without raw control characters. A repeated key keeps its last value unless the
// options refuse it. Failures read "... at line L column C".
std::expected<nlohmann::json, std::string> parse(std::string_view text, ParseOptions options = {});

}  // namespace zuvo::json
