#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace zuvo::json {

// At least as many bytes as the compact text of the value takes, so a buffer reserved to it never
// moves while the text is written (and leaves no copy of a secret behind when it would).
std::size_t compact_text_bound(const nlohmann::json& value);

}  // namespace zuvo::json
