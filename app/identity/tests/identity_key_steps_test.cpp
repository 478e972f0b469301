/*
 * Exercises the steps that use the signed-in person's key: proofs for harness logs, sealed
 * reminders, the pairing hand-over, memory addresses, and decoding of reminders, observer events
 * and memory entries. Each test builds its own fixture, saves a numbered key as identity text and
 * calls the step on the fixture's host. Where a test first asks while nobody is signed in, it
 * rebuilds the host after saving the key. The decoding steps take the decoder as an argument, so
 * the tests pass small lambdas that report which keys and events they were handed.
 */
#include "app/identity/identity_key_steps.hpp"

#include <gtest/gtest.h>

#include "app/identity/identity_operations.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::identity {
namespace {

using Fixture = testing::IdentityFixture;

// Builds a target that passes every check, so that a test can spoil one thing at a time. The id is
// the 64-character pubkey, a dash and the 64-character hex SHA-256 of the relay text, 129
// characters in all. Both relay fields hold the same text, and the pubkey belongs to key 31 while
// the tests sign in as key 30.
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
    fixture.rebuild_host();
    EXPECT_EQ(identity_viewer_key(*fixture.host), Fixture::public_key_of(30));
}

// The expected message is rebuilt here from its parts, so the test pins the exact signed bytes:
// prefix, id, pubkey, relay and nonce joined by colons, then hashed with SHA-256. Changing the
// order or the separator breaks verification.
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
    // The target relay no longer matches the community relay, while the id still carries the
    // digest of the original one.
    refused[0].target_relay = "https://other.example";
    // The same UUID in capitals: the nonce has to be in lowercase form.
    refused[1].nonce = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Still 36 characters with 32 hex digits and four dashes, but the dashes sit at the end, so
    // checking the length and the character set alone would let it through.
    refused[2].nonce = "0f8fad5bd9cb469fa16570867728950e----";
    // The id is cut down to the bare pubkey, without the dash and the relay digest.
    refused[3].id = target.pubkey;
    // This is the signer's own key. The id is rebuilt around it, since substr(64) keeps the dash
    // and digest, so the id still agrees with the pubkey and only the rule against one's own log
    // can refuse it.
    refused[4].pubkey = Fixture::public_key_of(30);
    refused[4].id = refused[4].pubkey + target.id.substr(64);
    // An uppercase digit in the pubkey, again with an id rebuilt to match, so the refusal comes
    // from the form of the key and not from a mismatch with the id.
    refused[5].pubkey[0] = 'A';
    refused[5].id = refused[5].pubkey + target.id.substr(64);
    for (const LogProofTarget& entry : refused) {
        EXPECT_EQ(identity_log_proof(*fixture.host, entry).error(), "Log authorization unavailable");
    }
}

}  // namespace
}  // namespace zuvo::app::identity

namespace zuvo::app::identity {
namespace {

// The sealed reminder is opened through identity_seal_kit, so both steps have to keep using the
// same self-encryption; changing one alone breaks this test.
TEST(IdentityKeySteps, RemindersAreSealedToThePersonsOwnKey) {
    Fixture fixture;
    EXPECT_EQ(identity_encrypt_reminder(*fixture.host, "call back").error(), "Sign in first");
    fixture.save_identity_text(Fixture::nsec_of(32));
    fixture.rebuild_host();
    const auto payload = identity_encrypt_reminder(*fixture.host, "call back");
    ASSERT_TRUE(payload);
    EXPECT_EQ(identity_seal_kit(*fixture.host, *payload, KitSealing::Open), "call back");
}

// The caller names the account it expects. When the saved key belongs to another one, as with 34
// against 33, the step returns an error and no key text.
TEST(IdentityKeySteps, PairingAccountHandsOverTheKeyOnlyForTheSameAccount) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(33));
    EXPECT_EQ(
        identity_pairing_account(*fixture.host, Fixture::public_key_of(34), "https://relay.example").error(),
        "The active account changed. Reopen Pair mobile.");
    const auto account =
        identity_pairing_account(*fixture.host, Fixture::public_key_of(33), "https://relay.example");
    ASSERT_TRUE(account);
    // Compared as exact text, so the field order relayUrl, pubkey, nsec is part of what is pinned.
    EXPECT_EQ(account->view(), R"({"relayUrl":"https://relay.example","pubkey":")" +
                                   Fixture::public_key_of(33) + R"(","nsec":")" + Fixture::nsec_of(33) +
                                   R"("})");
}

}  // namespace
}  // namespace zuvo::app::identity

namespace zuvo::app::identity {
namespace {

TEST(IdentityKeySteps, MemoryAddressIsKeyedByTheConversationWithTheAgent) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(35));
    // Computed independently with nostr-tools' conversation key and @noble/hashes' HMAC.
    EXPECT_EQ(identity_memory_address(*fixture.host, Fixture::public_key_of(36), "mem/notes"),
              "8cb4855ffaf4be96f26297ccad83be5da778465011e4873d5246d230383ec3f1");
    // The agent is the same in both calls, so the difference comes from the last argument alone.
    // Two failures with the same text would compare equal and fail this check too.
    EXPECT_NE(identity_memory_address(*fixture.host, Fixture::public_key_of(36), "core"),
              identity_memory_address(*fixture.host, Fixture::public_key_of(36), "mem/notes"));
    // The x coordinate 5 has no point on the curve.
    EXPECT_EQ(identity_memory_address(*fixture.host, std::string(63, '0') + "5", "core").error(),
              "Invalid memory target");
}

}  // namespace
}  // namespace zuvo::app::identity

namespace zuvo::app::identity {
namespace {

TEST(IdentityKeySteps, RemindersKeepWhatDecodesInOrder) {
    Fixture fixture;
    // A stand-in decoder: events carrying "ok" decode, and it sees the person's own keys.
    const ReminderDecoder decode = [](const OwnRecordKeys& keys,
                                      const nlohmann::json& event) -> std::optional<nlohmann::json> {
        // A missing "ok" counts as false. The second condition derives the public key from the
        // secret one, so an event decodes only if the step passed a matching pair.
        if (!event.value("ok", false) ||
            *crypto::public_key_hex(keys.secret_key.bytes()) != keys.public_key_text) {
            return std::nullopt;
        }
        return nlohmann::json{{"eventId", event["id"]}, {"content", "c"}};
    };
    const std::vector<nlohmann::json> events = {
        {{"id", "1"}, {"ok", true}}, {{"id", "2"}, {"ok", false}}, {{"id", "3"}, {"ok", true}}};
    // The sign-in check comes before decoding, and it fails the whole call instead of giving an
    // empty list.
    EXPECT_EQ(identity_decode_reminders(*fixture.host, events, decode).error(), "Sign in first");

    fixture.save_identity_text(Fixture::nsec_of(37));
    fixture.rebuild_host();
    const auto reminders = identity_decode_reminders(*fixture.host, events, decode);
    ASSERT_TRUE(reminders);
    // Event 2 is dropped without failing the others, and 1 and 3 keep their order. Within each
    // object the keys come out sorted, so "content" precedes "eventId" although the decoder wrote
    // them the other way round.
    EXPECT_EQ(json::dump(*reminders), R"([{"content":"c","eventId":"1"},{"content":"c","eventId":"3"}])");
    // The single-event step has three outcomes: an error, a success holding a value, and a success
    // holding nothing. An event that does not decode is the last of these, so callers must check
    // both layers.
    const auto dropped = identity_decode_reminder_event(*fixture.host, events[1], decode);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->has_value());
    EXPECT_EQ(identity_decode_reminder_event(*fixture.host, events[2], decode)->value()["eventId"], "3");
}

}  // namespace
}  // namespace zuvo::app::identity

namespace zuvo::app::identity {
namespace {

TEST(IdentityKeySteps, ObserverEventsMustBeEnvelopesAndOpenLive) {
    Fixture fixture;
    // Records the timing passed on each decoder call, which also counts how many events got that
    // far.
    std::vector<ObserverTiming> timings;
    const ObserverDecoder decode = [&](const SecretBytes& secret_key, const std::string& public_key,
                                       const nlohmann::json& event,
                                       ObserverTiming timing) -> std::expected<nlohmann::json, std::string> {
        timings.push_back(timing);
        if (event.contains("broken")) {
            return std::unexpected(std::string("Invalid observer frame"));
        }
        return nlohmann::json{{"agent", public_key == *crypto::public_key_hex(secret_key.bytes())}};
    };
    const nlohmann::json envelope = {{"kind", 24200}};
    EXPECT_EQ(identity_open_observer_event(*fixture.host, envelope, decode).error(), "Sign in first");

    fixture.save_identity_text(Fixture::nsec_of(38));
    fixture.rebuild_host();
    // The first five entries fail the envelope check. The float 24200.0 matters because
    // nlohmann::json treats it as equal to the integer 24200, so a plain comparison would accept
    // it. The last entry has a valid kind and reaches the decoder, whose own error text comes back
    // unchanged.
    const std::pair<nlohmann::json, std::string> refused[] = {
        {{{"kind", 44200}}, "Invalid observer envelope"},
        {{{"kind", "24200"}}, "Invalid observer envelope"},
        {{{"kind", 24200.0}}, "Invalid observer envelope"},
        {{{"content", ""}}, "Invalid observer envelope"},
        {nlohmann::json::array(), "Invalid observer envelope"},
        {{{"kind", 24200}, {"broken", true}}, "Invalid observer frame"},
    };
    for (const auto& [event, text] : refused) {
        EXPECT_EQ(identity_open_observer_event(*fixture.host, event, decode).error(), text) << event;
    }
    EXPECT_EQ(identity_open_observer_event(*fixture.host, envelope, decode),
              nlohmann::json({{"agent", true}}));
    // Only envelopes reached the decoder, and always under the live window.
    EXPECT_EQ(timings, std::vector<ObserverTiming>(2, ObserverTiming::Live));
}

// The query is handed to the decoder as given, which the limit shows: 5 yields an answer and 0
// makes the decoder refuse, with its text returned as it stands. "mine" is true only if the secret
// and public keys passed in belong together.
TEST(IdentityKeySteps, MemoryEntriesAreDecodedWithThePersonsKeys) {
    Fixture fixture;
    const MemoryDecoder decode =
        [](const SecretBytes& secret_key, const std::string& public_key, const nlohmann::json& events,
           const nlohmann::json& query) -> std::expected<nlohmann::json, std::string> {
        if (query.value("limit", 0) == 0) {
            return std::unexpected(std::string("Invalid memory listing"));
        }
        return nlohmann::json{{"entries", events.size()},
                              {"mine", public_key == *crypto::public_key_hex(secret_key.bytes())}};
    };
    const nlohmann::json events = nlohmann::json::array({nlohmann::json::object(), nlohmann::json::object()});
    EXPECT_EQ(identity_decode_memory_entries(*fixture.host, events, {{"limit", 5}}, decode).error(),
              "Sign in first");

    fixture.save_identity_text(Fixture::nsec_of(39));
    fixture.rebuild_host();
    EXPECT_EQ(identity_decode_memory_entries(*fixture.host, events, {{"limit", 5}}, decode),
              nlohmann::json({{"entries", 2}, {"mine", true}}));
    EXPECT_EQ(identity_decode_memory_entries(*fixture.host, events, {{"limit", 0}}, decode).error(),
              "Invalid memory listing");
}

}  // namespace
}  // namespace zuvo::app::identity
