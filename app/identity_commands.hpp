#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "app/identity_host.hpp"

namespace zuvo::app {

// `identity_restore`: the signed-in public key text as a JSON string, or null when nobody is
// signed in.
std::expected<nlohmann::json, std::string> identity_restore(const IdentityHost& host);

// `identity_prepare_remote_agent_authorization` (`owner`, `agentPubkey`): the owner attestation
// as a JSON array of four strings.
std::expected<nlohmann::json, std::string> identity_prepare_remote_agent_authorization(
    const IdentityHost& host, const std::string& owner, const std::string& agent_pubkey);

}  // namespace zuvo::app
