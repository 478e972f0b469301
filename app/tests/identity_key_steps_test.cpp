/*
 * Checks two operations made with the signed-in person's key: reading the public key, and signing
 * a proof for a harness log. IdentityFixture supplies the host and the saved key. The proof test
 * first verifies one good signature, then spoils that same accepted target in six ways and expects
 * one refusal text for each.
 */
#include "app/identity_key_steps.hpp"

#include <gtest/gtest.h>

#include "app/tests/identity_fixture.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app {
namespace {

using Fixture = testing::IdentityFixture;

// A target that is accepted. Its id is the 64 hex digits of key 31, a hyphen, then the SHA-256 of
// the relay URL in hex. The fixture signs in with key 30, so the log belongs to another key.
LogProofTarget valid_target() {
    const std::string relay = "https://relay.example";
    const std::string pubkey = Fixture::public_key_of(31);
    const auto relay_digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(relay.data()), relay.size()));
    return {relay, relay, pubkey + "-" + text::hex_encode(relay_digest), pubkey,
            "0f8fad5b-d9cb-469f-a165-70867728950e"};
}

TEST(IdentityKeySteps, ViewerKeyNeedsASignedInPerson) {
    Fixture fixture;
    EXPECT_EQ(identity_viewer_key(*fixture.host).error(), "Sign in first");
    fixture.save_identity_text(Fixture::nsec_of(30));
    // The host has already answered without a key, so it is rebuilt before it is asked again.
    fixture.rebuild_host();
    EXPECT_EQ(identity_viewer_key(*fixture.host), Fixture::public_key_of(30));
}

TEST(IdentityKeySteps, LogProofSignsOnlyAnotherKeysLogInThisCommunity) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(30));

    const LogProofTarget target = valid_target();
    const auto signature = identity_log_proof(*fixture.host, target);
    ASSERT_TRUE(signature) << signature.error();
    const std::string message = "zuvo-app:harness-log:v1:" + target.id + ":" + target.pubkey + ":" +
                                target.community_relay + ":" + target.nonce;
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    const auto bytes = text::hex_decode(*signature);
    crypto::Signature parsed;
    std::copy(bytes->begin(), bytes->end(), parsed.begin());
    EXPECT_TRUE(
        crypto::schnorr_verify(*crypto::parse_public_key_hex(Fixture::public_key_of(30)), digest, parsed));

    std::vector<LogProofTarget> refused(6, target);
    refused[0].target_relay = "https://other.example";
    refused[1].nonce = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Still 36 characters, but with the hyphens moved to the end, so a length check alone would
    // let it pass.
    refused[2].nonce = "0f8fad5bd9cb469fa16570867728950e----";
    refused[3].id = target.pubkey;
    refused[4].pubkey = Fixture::public_key_of(30);
    // substr(64) keeps the hyphen and the relay digest, so id and pubkey still agree and only the
    // signer's own key is left to refuse.
    refused[4].id = refused[4].pubkey + target.id.substr(64);
    refused[5].pubkey[0] = 'A';
    refused[5].id = refused[5].pubkey + target.id.substr(64);
    for (const LogProofTarget& entry : refused) {
        EXPECT_EQ(identity_log_proof(*fixture.host, entry).error(), "Log authorization unavailable");
    }
}

}  // namespace
}  // namespace zuvo::app
