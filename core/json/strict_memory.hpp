#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::json {

// Reads the decrypted text of an agent memory: the strict reader, refusing any object at any
// depth that repeats a key ("duplicate memory field"), so that a memory cannot carry two values
// under one name.
std::expected<nlohmann::json, std::string> read_strict_memory_json(std::string_view text);

}  // namespace zuvo::json
