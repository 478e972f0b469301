#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

namespace zuvo::agent_controller::records {

inline constexpr std::string_view malformed_registry_text =
    "Saved agent identities are malformed; left unchanged";
inline constexpr std::string_view unsupported_registry_text =
    "Unsupported agent storage version or size; left unchanged";
inline constexpr std::string_view invalid_identity_text = "Invalid saved agent identity; left unchanged";

// The most identities a registry, or agents an older install's file, may hold.
inline constexpr std::size_t saved_agent_limit = 2000;

// One saved agent identity of `agents.json`; keys of later versions are skipped.
struct Identity {
    std::string id;
    std::string pubkey;
    std::string relay_url;
    std::string credential_id;

    static constexpr auto json_description = json::record(
        "Identity", json::field("id", &Identity::id), json::field("pubkey", &Identity::pubkey),
        json::field("relayUrl", &Identity::relay_url), json::field("credentialId", &Identity::credential_id));
};

// The agent registry `agents.json`, only ever read.
struct Registry {
    std::uint32_t version = 0;
    std::vector<Identity> agents;

    static constexpr auto json_description = json::record(
        "Registry", json::field("version", &Registry::version), json::field("agents", &Registry::agents));
};

// The registry of a parsed `agents.json`, or the reader's own refusal.
std::expected<Registry, std::string> decode_registry(const nlohmann::json& tree);

// `decode_registry` and the checks made before any identity is used: version 1, at most
// `saved_agent_limit` identities, each with a lowercase key, a canonical relay, the id that key and relay
// give, an id of its own and a credential identifier of that key. The first failure is the answer.
std::expected<Registry, std::string> read_checked_registry(const nlohmann::json& tree);

}  // namespace zuvo::agent_controller::records
