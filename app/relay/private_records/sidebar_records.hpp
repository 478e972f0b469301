#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/identity/identity_texts.hpp"

namespace zuvo::app::relay::private_records {

inline constexpr std::string_view sidebar_plaintext_budget_error = identity::sidebar_budget_text;

// What `relay_sign_sidebar` seals: the payload's compact JSON once the coordinate is a
// preference key and the payload meets its rules, within 131,072 bytes.
std::expected<std::string, std::string> sidebar_plaintext(std::string_view coordinate,
                                                          const nlohmann::json& payload);

}  // namespace zuvo::app::relay::private_records
