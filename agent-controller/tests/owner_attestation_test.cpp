/*
 * Checks verify_owner_attestation, which takes a saved attestation text and an agent's public key
 * and succeeds when the owner named in the text signed for that key without conditions. attest()
 * builds such texts from a test key, so that a test can change one thing at a time: the agent, the
 * conditions, the shape or the size. The expected error text shows which check refused the input.
 */
#include "agent-controller/secret/owner_attestation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent-controller/tests/agent_fixtures.hpp"
#include "testing/owner_attestation.hpp"

namespace zuvo::agent_controller::secret {
namespace owner_attestation_test {

// The attestation text an owner's key makes for an agent key, as the identity writes it.
std::string attest(const AgentKey& owner, const std::string& agent, const std::string& conditions,
                   const std::string& before = "", const std::string& after = "") {
    // The parts become one JSON array; before and after put text outside it, such as white space
    // that the reader has to accept.
    return before +
           nlohmann::json(zuvo::testing::owner_attestation_parts(owner.secret, agent, conditions)).dump() +
           after;
}

class OwnerAttestation : public ::testing::Test {
protected:
    const AgentKey m_owner = testing::agent_key_of(0x21);
    const std::string m_agent = testing::agent_key_of(0x22).pubkey;
    const std::string m_other_agent = testing::agent_key_of(0x23).pubkey;
};

TEST_F(OwnerAttestation, AcceptsOnlyTheOwnersUnconditionalAttestationOfThisKey) {
    EXPECT_TRUE(verify_owner_attestation(attest(m_owner, m_agent, ""), m_agent).has_value());
    EXPECT_TRUE(
        verify_owner_attestation(attest(m_owner, m_agent, "", " \n\t", "\r\n "), m_agent).has_value());
    const std::string unauthorized = "Owner attestation does not authorize this agent key";
    const std::string conditional =
        "Conditional owner attestations need event-aware readiness; this controller cannot start them yet";
    EXPECT_EQ(verify_owner_attestation(attest(m_owner, m_agent, ""), m_other_agent),
              std::unexpected(unauthorized));
    // The signature is good here, so the conditions alone cause this refusal.
    EXPECT_EQ(verify_owner_attestation(attest(m_owner, m_agent, "kind=9"), m_agent),
              std::unexpected(conditional));
    // One character of the conditions changed after signing, with the signature left as it was.
    std::string changed = attest(m_owner, m_agent, "kind=9");
    // The changed text still carries conditions, yet the expected answer is the unauthorized one:
    // the signature is judged before the conditions are.
    changed.replace(changed.find("kind=9"), 6, "kind=8");
    EXPECT_EQ(verify_owner_attestation(changed, m_agent), std::unexpected(unauthorized));
}

TEST_F(OwnerAttestation, RefusesEveryOtherShape) {
    const std::string valid = attest(m_owner, m_agent, "");
    const auto signature = nlohmann::json::parse(valid)[3].get<std::string>();
    const auto with = [&](nlohmann::json elements) { return elements.dump(); };
    const std::string malformed = "Saved owner attestation is malformed";
    std::string upper_owner = m_owner.pubkey;
    for (char& character : upper_owner) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // An agent named as its own owner counts as malformed, although the signature would not match
    // either, so that comparison comes before the signature check. A signature one digit short or
    // long, or conditions that are a number, also fail on shape.
    for (const std::string& text :
         {with({"auth", m_owner.pubkey, "", signature, ""}), with({"AUTH", m_owner.pubkey, "", signature}),
          with({"auth", upper_owner, "", signature}), with({"auth", m_agent, "", signature}),
          with({"auth", m_owner.pubkey, "", signature.substr(1)}),
          with({"auth", m_owner.pubkey, "", signature + "0"}), with({"auth", m_owner.pubkey, 0, signature}),
          valid + ",", valid + "x", std::string("{}"), std::string(""), std::string("not json")}) {
        EXPECT_EQ(verify_owner_attestation(text, m_agent), std::unexpected(malformed)) << text;
    }
    // Well-formed hex that is no point on the curve gets past the shape check and has an error of
    // its own.
    EXPECT_EQ(verify_owner_attestation(with({"auth", std::string(63, '0') + "5", "", signature}), m_agent),
              std::unexpected(std::string("Invalid attestation owner")));
}

TEST_F(OwnerAttestation, MeasuresItsSizeBeforeReadingIt) {
    const std::string valid = attest(m_owner, m_agent, "");
    // Padding counts towards the size: this text is valid at exactly 4,096 bytes, and one more
    // leading space makes 4,097, which is refused for its size alone.
    const std::string padded = std::string(4096 - valid.size(), ' ') + valid;
    EXPECT_TRUE(verify_owner_attestation(padded, m_agent).has_value());
    EXPECT_EQ(verify_owner_attestation(" " + padded, m_agent),
              std::unexpected(std::string("Saved owner attestation is too large")));
}

}  // namespace owner_attestation_test
}  // namespace zuvo::agent_controller::secret
