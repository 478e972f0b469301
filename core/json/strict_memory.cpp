/*
 * Fixes the refusal text for repeated keys and leaves the reading to parse.
 */
#include "core/json/strict_memory.hpp"

#include "core/json/parse.hpp"

namespace zuvo::json {

std::expected<nlohmann::json, std::string> read_strict_memory_json(std::string_view text) {
    return parse(text, ParseOptions{.duplicate_key_refusal = "duplicate memory field"});
}

}  // namespace zuvo::json
