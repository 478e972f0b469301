#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/repeated_arguments.hpp"

namespace zuvo::platform::shell {

// Reads a call's message text (an object whose `payload` holds the arguments by key) as a JSON
// value, a repeated key keeping its last value, and notes in `repeated` each argument whose text
// repeated a key: the argument itself given twice, or any key repeated inside its value, the
// first one met standing for it.
std::expected<nlohmann::json, std::string> parse_call_text(std::string_view text,
                                                           json::RepeatedArguments& repeated);

}  // namespace zuvo::platform::shell
