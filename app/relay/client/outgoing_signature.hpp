#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::relay {

inline constexpr std::string_view invalid_outgoing_signature_error = "Invalid outgoing signature";

// Accepts a complete signed event whose id is the hash of its canonical form and whose signature
// verifies under its own `pubkey`; anything else is "Invalid outgoing signature". This is the
// check that `verify_relay_http_event` takes.
std::expected<void, std::string> verify_outgoing_signature(const nlohmann::json& event);

}  // namespace zuvo::app::relay
