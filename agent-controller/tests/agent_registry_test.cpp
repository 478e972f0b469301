/*
 * Builds saved agent registries as JSON and checks which ones the reader accepts and which message
 * it refuses the others with. Two helpers make a valid identity and wrap a list of them in a
 * versioned document, and the tests then spoil one part at a time. Wrong shape, unsupported
 * version or size, and broken identity rules each have their own message, so the expected text
 * also shows which check spoke first.
 */
#include "agent-controller/records/agent_registry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent-controller/config/zuvo_origin.hpp"
#include "core/json/parse.hpp"

namespace zuvo::agent_controller::records {
namespace agent_registry_test {

const std::string malformed = "Saved agent identities are malformed; left unchanged";
const std::string unsupported = "Unsupported agent storage version or size; left unchanged";
const std::string invalid = "Invalid saved agent identity; left unchanged";

// Overwrites the tail of 64 'a' characters with the number, so 12 gives a key ending in "aa12".
// Decimal digits are also lowercase hex, so the key stays well formed and differs for each number.
// The id is derived from the same key and relay, so changing either later makes the identity
// inconsistent.
nlohmann::json identity_of(int number, std::string relay = "wss://relay.example.com") {
    std::string pubkey(64, 'a');
    const std::string digits = std::to_string(number);
    pubkey.replace(64 - digits.size(), digits.size(), digits);
    return {{"id", config::membership_credential_id(pubkey, relay)},
            {"pubkey", pubkey},
            {"relayUrl", relay},
            {"credentialId", pubkey + "-" + std::string(64, 'f')},
            {"later", "skipped"}};
}

// The "extra" member, like "later" in each identity, must be ignored by the reader and not
// refused.
nlohmann::json registry_of(nlohmann::json agents, nlohmann::json version = 1) {
    return {{"version", std::move(version)}, {"agents", std::move(agents)}, {"extra", {1, 2}}};
}

TEST(AgentRegistry, PassesItsChecksInOrder) {
    EXPECT_TRUE(read_checked_registry(registry_of(nlohmann::json::array())).has_value());
    const auto registry =
        read_checked_registry(registry_of({identity_of(1), identity_of(2, "wss://other.example:8443")}));
    ASSERT_TRUE(registry.has_value()) << registry.error();
    EXPECT_EQ(registry->agents.at(1).relay_url, "wss://other.example:8443");

    // A version has to be a non-negative integer that fits 32 bits: 4294967296 is 2^32, one past
    // the largest. These are malformed, while the well-formed number 2 below is merely
    // unsupported.
    for (const nlohmann::json& version : {nlohmann::json(json::parse("1.0").value()), nlohmann::json(-1),
                                          nlohmann::json("1"), nlohmann::json(4294967296ull)}) {
        EXPECT_EQ(read_checked_registry(registry_of(nlohmann::json::array(), version)),
                  std::unexpected(malformed))
            << version;
    }
    EXPECT_EQ(read_checked_registry({{"agents", nlohmann::json::array()}}), std::unexpected(malformed));
    EXPECT_EQ(read_checked_registry(registry_of(nlohmann::json::array(), 2)), std::unexpected(unsupported));

    nlohmann::json many = nlohmann::json::array();
    // 2000 identities is the largest registry accepted.
    for (int index = 0; index < 2000; ++index) {
        many.push_back(identity_of(index));
    }
    EXPECT_TRUE(read_checked_registry(registry_of(many)).has_value());
    // The 2001st is a duplicate, which would be invalid; the size is refused first.
    many.push_back(identity_of(0));
    EXPECT_EQ(read_checked_registry(registry_of(many)), std::unexpected(unsupported));
}

TEST(AgentRegistry, RefusesIdentitiesThatBreakARule) {
    const auto changed = [](std::string key, std::string value) {
        nlohmann::json identity = identity_of(1);
        identity[key] = std::move(value);
        return identity;
    };
    nlohmann::json upper = identity_of(1);
    upper["pubkey"] = std::string(63, 'A') + "1";
    nlohmann::json unnormalised = identity_of(1, "wss://Relay.example.com");
    nlohmann::json wrong_digest = identity_of(1);
    wrong_digest["id"] = std::string(64, 'a') + "-" + std::string(64, '0');
    const std::string pubkey = identity_of(1)["pubkey"];
    // The list covers an uppercase key, a relay with a capital in its host, an id that doesn't
    // match, a repeated identity, and credential ids with no suffix, another agent's key, or a
    // 63-digit suffix.
    for (const nlohmann::json& agents :
         {nlohmann::json{upper}, nlohmann::json{unnormalised}, nlohmann::json{wrong_digest},
          nlohmann::json{identity_of(1), identity_of(1)}, nlohmann::json{changed("credentialId", pubkey)},
          nlohmann::json{changed("credentialId", std::string(64, 'b') + "-" + std::string(64, 'f'))},
          nlohmann::json{changed("credentialId", pubkey + "-" + std::string(63, 'f'))}}) {
        EXPECT_EQ(read_checked_registry(registry_of(agents)), std::unexpected(invalid)) << agents;
    }
    // An insecure relay scheme is reported with the origin's own message instead of the general
    // one for invalid identities.
    EXPECT_EQ(read_checked_registry(registry_of({identity_of(1, "http://relay.example.com")})),
              std::unexpected(std::string(config::insecure_origin_text)));
    // A missing field is a fault of shape, so it gives the malformed message, not the invalid one.
    nlohmann::json missing = identity_of(1);
    missing.erase("credentialId");
    EXPECT_EQ(read_checked_registry(registry_of({missing})), std::unexpected(malformed));
}

}  // namespace agent_registry_test
}  // namespace zuvo::agent_controller::records
