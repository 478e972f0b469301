#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::agent_controller::config {

inline constexpr std::string_view insecure_origin_text =
    "Choose a secure zuvo origin without credentials, path or query";

// The one form in which a community is stored and compared: "wss://" and the host as the URL
// Standard writes it, without trailing dots, then ":" and the port unless it is 443. An origin
// with another scheme than wss or https, credentials, a path, a query or a fragment (even an empty
// one) is refused.
std::expected<std::string, std::string> normalize_zuvo_origin(std::string_view origin);

// An https URL of at most 2048 bytes without credentials; the text is taken as it is.
bool is_valid_picture_url(std::string_view url);

// The name of a membership's secret: the agent's public key, "-", and the hexadecimal SHA-256 of
// the canonical origin.
std::string membership_credential_id(std::string_view agent_public_key, std::string_view canonical_origin);

}  // namespace zuvo::agent_controller::config
