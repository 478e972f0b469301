/*
 * Exercises signing, owner attestations for agents, account adoption, restore and sealing against
 * a fixture whose credential store the tests can fill, read back and make fail. A test saves a
 * numbered key, calls the operation on the host and compares either the answer or the exact
 * refusal text. Signatures and sealed content are verified with the crypto library directly, so
 * the tests do not rely on the operations to judge their own output. Rebuilding the host after a
 * save lets it start from the new contents of the store.
 */
#include "app/identity/identity_operations.hpp"

#include <gtest/gtest.h>

#include "app/identity/identity_commands.hpp"
#include "app/identity/relay_event_signing.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::identity {
namespace {

using Fixture = testing::IdentityFixture;

// Gives hex text that decodes to the same bytes but differs as text, to show which inputs must
// already be lowercase. The cast to unsigned char is needed because std::toupper is undefined for
// negative values.
std::string uppercase_hex(std::string text) {
    for (char& character : text) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return text;
}

TEST(IdentitySigning, SignsUnderTheSavedKeyWithinTheLimit) {
    Fixture fixture;
    EXPECT_EQ(identity_sign_request_auth(*fixture.host, {}).error(), "Sign in first");

    fixture.save_identity_text(Fixture::nsec_of(9));
    fixture.rebuild_host();
    crypto::EventTemplate event{
        .created_at = 1'700'000'000, .kind = 27235, .tags = {{"method", "POST"}}, .content = ""};
    const auto signed_event = identity_sign_request_auth(*fixture.host, event);
    ASSERT_TRUE(signed_event) << signed_event.error();
    EXPECT_EQ(signed_event->pubkey, Fixture::public_key_of(9));
    EXPECT_TRUE(crypto::verify_signed_event(*signed_event));

    event.kind = 45010;
    // The same event with 70,000 bytes of content is refused by identity_sign_request_auth but
    // signed by identity_sign_event under the larger limit, so the size ceiling depends on the
    // call and not on the event.
    event.content = std::string(70'000, 'x');
    EXPECT_EQ(identity_sign_request_auth(*fixture.host, event).error(), "Relay event is too large");
    EXPECT_TRUE(identity_sign_event(*fixture.host, event, large_record_event_size_limit));
}

// Pins the order of the checks by running them with nobody signed in: first the form of the agent
// key, then that the two keys differ, and only then whether the owner is the signed-in identity.
TEST(IdentityAgentAuthorization, ChecksTheInputsBeforeTheKey) {
    Fixture fixture;
    const std::string agent = Fixture::public_key_of(11);
    const std::string owner = Fixture::public_key_of(12);
    const struct {
        std::string owner;
        std::string agent;
        std::string text;
    } cases[] = {
        {owner, uppercase_hex(agent), "Agent pubkey must be 64 lowercase hex characters"},
        {owner, agent.substr(1), "Agent pubkey must be 64 lowercase hex characters"},
        {agent, agent, "Owner and agent pubkeys must differ"},
        // Nobody is signed in, so no owner can be the signed-in identity.
        {owner, agent, "The agent owner is not your signed-in identity"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(remote_agent_authorization_answer(*fixture.host, entry.owner, entry.agent).error(),
                  entry.text);
    }
    fixture.save_identity_text(Fixture::nsec_of(12));
    fixture.rebuild_host();
    // The owner is compared as text and not normalised. The right key in capitals gets the
    // ownership refusal, not one about its form.
    EXPECT_EQ(remote_agent_authorization_answer(*fixture.host, uppercase_hex(owner), agent).error(),
              "The agent owner is not your signed-in identity");
}

// The answer is a JSON array of four: the word "auth", the owner's key, an empty string and the
// signature in hex. The signature is checked against a message rebuilt here from the agent key.
TEST(IdentityAgentAuthorization, AttestsWithAFreshSignatureOverTheAgentKey) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(12));
    const std::string agent = Fixture::public_key_of(11);
    const std::string owner = Fixture::public_key_of(12);

    const auto first = remote_agent_authorization_answer(*fixture.host, owner, agent);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->size(), 4u);
    EXPECT_EQ((*first)[0], "auth");
    EXPECT_EQ((*first)[1], owner);
    EXPECT_EQ((*first)[2], "");

    // The colon after the agent key is part of the signed bytes; leaving it out gives another
    // digest and the signature no longer verifies.
    const std::string message = "nostr:agent-auth:" + agent + ":";
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    const auto signature_bytes = text::hex_decode((*first)[3].get<std::string>());
    // A 64-byte signature is 128 hex digits. The size is asserted first because the copy below
    // writes into a fixed-size array.
    ASSERT_TRUE(signature_bytes && signature_bytes->size() == 64);
    crypto::Signature signature;
    std::copy(signature_bytes->begin(), signature_bytes->end(), signature.begin());
    EXPECT_TRUE(crypto::schnorr_verify(*crypto::parse_public_key_hex(owner), digest, signature));

    // Two calls with the same inputs give different signatures, so attestations cannot be compared
    // by their text.
    const auto second = remote_agent_authorization_answer(*fixture.host, owner, agent);
    EXPECT_NE((*first)[3], (*second)[3]);
}

TEST(IdentityAccountAdoption, SavesTheAccountKeyOnlyOnAFreeDevice) {
    Fixture fixture;
    const std::string key_hex = text::hex_encode(std::vector<std::uint8_t>(32, 13));
    const std::string public_key = Fixture::public_key_of(13);
    const auto adopt = [&](const std::string& secret, const std::string& account) {
        return identity_adopt_account(*fixture.host, SecretBytes(secret), account);
    };

    // Dropping two digits leaves 62, a secret of 31 bytes.
    EXPECT_EQ(adopt(key_hex.substr(2), public_key).error(),
              "Your account could not be verified on this device");
    // The account must be given in lowercase, while the secret may be in capitals, as the
    // successful adoption below shows.
    EXPECT_EQ(adopt(key_hex, uppercase_hex(public_key)).error(),
              "Your account could not be verified on this device");
    EXPECT_EQ(adopt(std::string(64, '0'), public_key).error(),
              "This account could not be used on this device");
    // None of the refused attempts may leave anything in the store.
    EXPECT_EQ(fixture.saved_identity_text(), "<absent>");

    // The secret goes in as hex but is saved in its nsec form, and the answer is the public key.
    EXPECT_EQ(adopt(uppercase_hex(key_hex), public_key), public_key);
    EXPECT_EQ(fixture.saved_identity_text(), Fixture::nsec_of(13));
    EXPECT_EQ(identity_public_key(*fixture.host), public_key);

    // The same account again changes nothing; another is refused.
    fixture.backend->fail_every_call_with(platform::CredentialFailure::Unavailable);
    EXPECT_EQ(adopt(key_hex, public_key), public_key);
    fixture.backend->fail_every_call_with(std::nullopt);
    EXPECT_EQ(adopt(text::hex_encode(std::vector<std::uint8_t>(32, 14)), Fixture::public_key_of(14)).error(),
              "This device is signed in to a different account. Sign out first.");
}

// The host has already answered that nobody is signed in when key 15 appears in the store.
// Adopting key 16 must still notice it: relying on the earlier answer would overwrite the other
// copy's identity.
TEST(IdentityAccountAdoption, AnIdentitySavedByAnotherCopyMeanwhileWins) {
    Fixture fixture;
    ASSERT_EQ(restore_answer(*fixture.host), nlohmann::json(nullptr));
    fixture.save_identity_text(Fixture::nsec_of(15));
    EXPECT_EQ(identity_adopt_account(*fixture.host,
                                     SecretBytes(text::hex_encode(std::vector<std::uint8_t>(32, 16))),
                                     Fixture::public_key_of(16))
                  .error(),
              "This device is signed in to a different account. Sign out first.");
    EXPECT_EQ(fixture.saved_identity_text(), Fixture::nsec_of(15));
}

// Having no identity is a successful answer of JSON null, and asking again gives the same. An
// error is kept for cases such as a sign-out in progress, which wins even though a key is saved.
TEST(IdentityRestoreCommand, AnswersTheKeyNullOrTheText) {
    Fixture fixture;
    EXPECT_EQ(restore_answer(*fixture.host), nlohmann::json(nullptr));
    EXPECT_EQ(restore_answer(*fixture.host), nlohmann::json(nullptr));

    fixture.save_identity_text(Fixture::nsec_of(17));
    fixture.rebuild_host();
    EXPECT_EQ(restore_answer(*fixture.host), nlohmann::json(Fixture::public_key_of(17)));

    fixture.host->begin_sign_out();
    EXPECT_EQ(restore_answer(*fixture.host).error(), "Zuvo is signing out");
}

}  // namespace
}  // namespace zuvo::app::identity

namespace zuvo::app::identity {
namespace {

TEST(IdentitySealing, SealsKitsAndSidebarRecordsToThePersonsOwnKey) {
    Fixture fixture;
    EXPECT_EQ(identity_seal_kit(*fixture.host, "recipe", KitSealing::Seal).error(), "Sign in first");
    EXPECT_EQ(identity_sign_sidebar(*fixture.host, "{}", "channel-sort", 5).error(), "Sign in first");

    fixture.save_identity_text(Fixture::nsec_of(18));
    fixture.rebuild_host();
    // The last character is two bytes in UTF-8, so the round trip also covers text beyond ASCII.
    const auto sealed = identity_seal_kit(*fixture.host, "recipe \xc3\xa9", KitSealing::Seal);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(identity_seal_kit(*fixture.host, *sealed, KitSealing::Open), "recipe \xc3\xa9");
    // Plain text is not a sealed payload, so opening it fails with the recipe error instead of
    // returning it as it is.
    EXPECT_EQ(identity_seal_kit(*fixture.host, "recipe", KitSealing::Open).error(), "Invalid channel recipe");

    const auto record = identity_sign_sidebar(*fixture.host, R"({"a":1})", "channel-sort", 1'700'000'000);
    ASSERT_TRUE(record) << record.error();
    EXPECT_TRUE(crypto::verify_signed_event(*record));
    EXPECT_EQ(record->kind, 30078);
    EXPECT_EQ(record->created_at, 1'700'000'000u);
    EXPECT_EQ(record->tags, (std::vector<crypto::Tag>{{"d", "channel-sort"}, {"t", "channel-sort"}}));
    // 0x12 is 18, so these 32 bytes are the secret behind nsec_of(18). Decrypting with it and the
    // record's own pubkey shows that the content was sealed to the author.
    const SecretBytes key(std::string(32, '\x12'));
    const auto plaintext =
        crypto::nip44_decrypt(key.bytes(), *crypto::parse_public_key_hex(record->pubkey), record->content);
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(std::string(plaintext->begin(), plaintext->end()), R"({"a":1})");
}

}  // namespace
}  // namespace zuvo::app::identity
