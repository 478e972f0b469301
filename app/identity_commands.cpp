/*
 * Shapes the results of the identity operations into JSON for the command handlers and passes an
 * error text on unchanged.
 */
#include "app/identity_commands.hpp"

#include "app/identity_operations.hpp"

namespace zuvo::app {

std::expected<nlohmann::json, std::string> identity_restore(const IdentityHost& host) {
    auto public_key = identity_restore_check(host);
    if (!public_key) {
        return std::unexpected(std::move(public_key.error()));
    }
    // Two layers: the outer expected carries the error, the inner optional the key, so nobody
    // signed in is a success with null.
    if (!public_key->has_value()) {
        return nlohmann::json(nullptr);
    }
    return nlohmann::json(std::move(**public_key));
}

std::expected<nlohmann::json, std::string> identity_prepare_remote_agent_authorization(
    const IdentityHost& host, const std::string& owner, const std::string& agent_pubkey) {
    auto attestation = identity_authorize_agent(host, owner, agent_pubkey);
    if (!attestation) {
        return std::unexpected(std::move(attestation.error()));
    }
    // Made an array up front, since a default json is null and would stay null without texts.
    nlohmann::json texts = nlohmann::json::array();
    for (std::string& text : *attestation) {
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace zuvo::app
