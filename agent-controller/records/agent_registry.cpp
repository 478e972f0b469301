/*
 * Decodes the saved registry and vets it as a whole. read_checked_registry decodes first, then
 * checks version and size, then walks the identities once and stops at the first failure, so a
 * caller holds either a registry whose every identity passed or one refusal text.
 */
#include "agent-controller/records/agent_registry.hpp"

#include <set>

#include "agent-controller/config/zuvo_origin.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::records {
namespace {

// Splits at the first hyphen: before it must stand the identity's own key, after it 64 lowercase
// hexadecimal digits. Which origin those digits stand for is not compared here.
bool names_credential_of(const Identity& identity) {
    const std::size_t hyphen = identity.credential_id.find('-');
    if (hyphen == std::string::npos) {
        return false;
    }
    return std::string_view(identity.credential_id).substr(0, hyphen) == identity.pubkey &&
           text::is_lower_hex(std::string_view(identity.credential_id).substr(hyphen + 1), 64);
}

}  // namespace

std::expected<Registry, std::string> decode_registry(const nlohmann::json& tree) {
    return json::read_value<Registry>(tree);
}

std::expected<Registry, std::string> read_checked_registry(const nlohmann::json& tree) {
    auto registry = decode_registry(tree);
    if (!registry) {
        return failure(malformed_registry_text);
    }
    if (registry->version != 1 || registry->agents.size() > saved_agent_limit) {
        return failure(unsupported_registry_text);
    }
    // The views point into the strings of registry->agents, which must stay unchanged while this
    // set is in use.
    std::set<std::string_view> seen;
    for (const Identity& identity : registry->agents) {
        if (!text::is_lower_hex(identity.pubkey, 64)) {
            return failure(invalid_identity_text);
        }
        const auto relay = config::normalize_zuvo_origin(identity.relay_url);
        if (!relay) {
            return std::unexpected(relay.error());
        }
        // The id is tied to key and relay before it is inserted, so a repeated id means the same
        // key on the same relay; one key on two relays passes.
        if (*relay != identity.relay_url ||
            identity.id != config::membership_credential_id(identity.pubkey, identity.relay_url) ||
            !seen.insert(identity.id).second || !names_credential_of(identity)) {
            return failure(invalid_identity_text);
        }
    }
    return registry;
}

}  // namespace zuvo::agent_controller::records
