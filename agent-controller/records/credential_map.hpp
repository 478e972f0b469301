#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "core/secret.hpp"

namespace zuvo::agent_controller::records {

inline constexpr std::string_view malformed_credential_text =
    "Selected secure-storage credential is malformed";

// The credential map of an older install: keys such as "agent:<pubkey>" and secret texts, which
// are read straight into wiped buffers.
using AgentCredentialMap = std::map<std::string, SecretBytes, std::less<>>;

// One JSON object of string values with white space (space, tab, line feed, carriage return)
// around it; a repeated key, or any other value, refuses the map.
std::expected<AgentCredentialMap, std::string> decode_credential_map(std::string_view text);

}  // namespace zuvo::agent_controller::records
