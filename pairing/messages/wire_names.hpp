#pragma once

#include <array>
#include <string_view>

namespace zuvo::pairing {

// The wire texts, in the order of the alternatives and enumerators they name.
inline constexpr std::array<std::string_view, 8> message_type_names = {
    "offer", "desktop-code", "code-submit", "code-rejected", "sas-confirm", "payload", "complete", "abort"};
inline constexpr std::array<std::string_view, 4> payload_type_names = {"nsec", "bunker", "connect", "custom"};
inline constexpr std::array<std::string_view, 5> abort_reason_names = {
    "sas_mismatch", "user_denied", "timeout", "protocol_error", "unknown"};

}  // namespace zuvo::pairing
