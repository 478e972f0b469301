/*
 * Starts the program as a child process, sends it identity commands as JSON lines and checks its
 * answers against a test keyring. A test seeds the keyring with seed, calls answers_of with the
 * lines, and compares the answers by callback number once that number is stripped. Each call of
 * answers_of is a new process, so an identity held in memory lasts for one batch, while the
 * keyring and the temporary home last for the whole test. Signed authorizations are verified
 * twice: by a Schnorr check written out here and by the agent controller's own verifier.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent-controller/secret/owner_attestation.hpp"
#include "app/identity/identity_credential.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/ipc_child.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::identity {
namespace {

using Json = nlohmann::json;

const std::string damaged_text =
    "The account saved on this device is damaged; nothing was changed. Contact support before changing "
    "secure storage.";
const std::string not_owner_text = "The agent owner is not your signed-in identity";

// Puts 'q' last, or 'p' if it was 'q' already, so the text always changes. Both letters belong to
// the bech32 alphabet, so what breaks is the checksum and not the character set. The text must not
// be empty.
std::string with_last_character_changed(std::string text) {
    text.back() = text.back() == 'q' ? 'p' : 'q';
    return text;
}

// Applied to a hex key it names the same bytes in another spelling, which lets the tests show that
// the commands insist on the lower-case form.
std::string uppercase(std::string text) {
    for (char& character : text) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return text;
}

std::string restore_line(int callback) {
    return Json{{"cmd", "identity_restore"}, {"callback", callback}, {"payload", Json::object()}}.dump();
}

// The payload is passed as free JSON so that a test can leave out a key or give it the wrong type.
std::string authorization_line(int callback, Json payload) {
    return Json{{"cmd", "identity_prepare_remote_agent_authorization"},
                {"callback", callback},
                {"payload", std::move(payload)}}
        .dump();
}

// Rebuilds the signed message by itself instead of relying on the program: the prefix, the agent
// key and a closing colon, hashed with SHA-256. The signature is the fourth item of the
// attestation.
bool verifies_as_attestation(const Json& attestation, const std::string& owner, const std::string& agent) {
    const std::string message = "nostr:agent-auth:" + agent + ":";
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    const auto bytes = text::hex_decode(attestation[3].get<std::string>());
    // 128 hex digits decode to 64 bytes. Any other length must stop here, because the copy below
    // fills a fixed array and would run past its end with longer input.
    if (!bytes || bytes->size() != 64) {
        return false;
    }
    crypto::Signature signature;
    std::copy(bytes->begin(), bytes->end(), signature.begin());
    // The owner is dereferenced without a check, so callers must pass a valid public key in hex.
    return crypto::schnorr_verify(*crypto::parse_public_key_hex(owner), digest, signature);
}

// The identity commands through the real program, as the interface calls them, over the test
// session's keyring under the program's own entry names, with a home and folders of its own.
class IdentityCommandsOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    // Saves `text` (printf escapes allowed) as the identity entry, with extra attributes if any.
    static void seed(const std::string& text, const std::string& extra_attributes = "") {
        ASSERT_TRUE(
            zuvo::testing::secret_tool_store(identity_credential_service(), "human", text, extra_attributes));
    }
    // Gives an empty string when nothing is saved, which is what the test without an identity
    // compares with.
    static std::string saved_entry() {
        return zuvo::testing::secret_tool_lookup(identity_credential_service(), "human");
    }

    // Runs the program once over the lines and answers each callback's answer.
    std::map<int, Json> answers_of(const std::vector<std::string>& lines) const {
        // Points the home and the config, data and cache folders into the test's own folder, so
        // the child does not touch the real ones. The quotes keep a path with spaces in one piece.
        const std::string environment = "env HOME='" + m_home.path().string() + "' XDG_CONFIG_HOME='" +
                                        (m_home / "config").string() + "' XDG_DATA_HOME='" +
                                        (m_home / "data").string() + "' XDG_CACHE_HOME='" +
                                        (m_home / "cache").string() + "' ";
        const auto run = testing::run_ipc_child(environment + testing::zuvo_ipc_stdio(), lines);
        // A bad exit is recorded without stopping, so the answers that did arrive are still
        // compared.
        EXPECT_EQ(run.exit_status, 0);
        std::map<int, Json> answers;
        for (const Json& line : run.lines) {
            // Keyed by callback, so the order in which the program answers does not matter. A
            // second answer with the same number would replace the first.
            answers[line.at("callback").get<int>()] = line;
        }
        return answers;
    }

    static Json failure(const std::string& text) { return Json{{"err", text}}; }
    static Json success(Json value) { return Json{{"ok", std::move(value)}}; }
    // The number differs from call to call; without it an answer can be compared with success or
    // failure as a whole.
    static Json without_callback(Json answer) {
        answer.erase("callback");
        return answer;
    }

    zuvo::testing::TemporaryFolder m_home;
};

// The calls show which check speaks first. In 3 the agent's capitals are refused before the owner
// is considered, and in 4 equal keys are refused before anyone's identity matters. Call 5 has
// valid keys, and with nobody signed in any owner is a foreign one. In 6 to 8 the arguments do not
// decode: a key is missing, a number stands for a string, and a null owner is reported before the
// agent text is looked at. Call 2 has no payload at all and still works, as restoring takes no
// arguments.
TEST_F(IdentityCommandsOverIpc, NobodySavedAnswersNullAndChecksAuthorizationsInOrder) {
    const std::string agent = zuvo::testing::IdentityFixture::public_key_of(2);
    const std::vector<std::string> lines = {
        restore_line(1),
        R"({"cmd":"identity_restore","callback":2})",
        authorization_line(3, {{"owner", zuvo::testing::IdentityFixture::public_key_of(1)},
                               {"agentPubkey", uppercase(agent)}}),
        authorization_line(4, {{"owner", agent}, {"agentPubkey", agent}}),
        authorization_line(
            5, {{"owner", zuvo::testing::IdentityFixture::public_key_of(1)}, {"agentPubkey", agent}}),
        authorization_line(6, {{"agentPubkey", agent}}),
        authorization_line(7,
                           {{"owner", zuvo::testing::IdentityFixture::public_key_of(1)}, {"agentPubkey", 7}}),
        authorization_line(8, {{"owner", nullptr}, {"agentPubkey", "not checked yet"}}),
    };
    const std::map<int, Json> expected = {
        {1, success(nullptr)},
        {2, success(nullptr)},
        {3, failure("Agent pubkey must be 64 lowercase hex characters")},
        {4, failure("Owner and agent pubkeys must differ")},
        {5, failure(not_owner_text)},
        {6, failure("invalid args `owner` for command `identity_prepare_remote_agent_authorization`: command "
                    "identity_prepare_remote_agent_authorization missing required key owner")},
        {7, failure("invalid args `agentPubkey` for command `identity_prepare_remote_agent_authorization`: "
                    "invalid type: integer `7`, expected a string")},
        {8, failure("invalid args `owner` for command `identity_prepare_remote_agent_authorization`: "
                    "invalid type: null, expected a string")},
    };
    const auto answers = answers_of(lines);
    // Stops on a missing answer, because at() in the loop below would otherwise throw.
    ASSERT_EQ(answers.size(), expected.size());
    for (const auto& [callback, answer] : expected) {
        EXPECT_EQ(without_callback(answers.at(callback)), answer) << callback;
    }
    // None of the calls may create an entry, not even the restores that found nobody.
    EXPECT_EQ(saved_entry(), "");
}

// Sends several calls to one process, so the damage must be reported anew each time and never turn
// into an answer of nobody. The authorization gets the same text, since it needs the key as well.
TEST_F(IdentityCommandsOverIpc, ADamagedEntryIsReportedOnEveryCallAndLeftAlone) {
    struct Case {
        const char* name;
        std::string first;
        // When set, a second entry is saved beside the first. Each of the two is a valid nsec, so
        // what counts as damage is that there are two.
        std::optional<std::string> second_with_extra_attribute;
    };
    const Case cases[] = {
        {"not an nsec", "nsec1damaged", std::nullopt},
        {"an nsec with a broken checksum",
         with_last_character_changed(zuvo::testing::IdentityFixture::nsec_of(3)), std::nullopt},
        {"two entries under one name", zuvo::testing::IdentityFixture::nsec_of(3),
         zuvo::testing::IdentityFixture::nsec_of(4)},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases share one keyring, so what the previous case left must go first.
        zuvo::testing::IdentityEntryTest::clear_identity_entries();
        seed(entry.first);
        if (entry.second_with_extra_attribute) {
            // The extra attribute sets this item apart, so the keyring keeps both instead of
            // replacing the first. A search by service and name then matches two.
            seed(*entry.second_with_extra_attribute, "copy second");
        }
        const auto answers = answers_of({
            restore_line(1),
            restore_line(2),
            authorization_line(3, {{"owner", zuvo::testing::IdentityFixture::public_key_of(3)},
                                   {"agentPubkey", zuvo::testing::IdentityFixture::public_key_of(2)}}),
            restore_line(4),
        });
        ASSERT_EQ(answers.size(), 4u);
        for (const auto& [callback, answer] : answers) {
            EXPECT_EQ(without_callback(answer), failure(damaged_text)) << callback;
        }
        // With two entries the lookup has no single right answer, so only a lone entry is compared
        // with its original text.
        if (!entry.second_with_extra_attribute) {
            EXPECT_EQ(saved_entry(), entry.first);
        }
    }
}

TEST_F(IdentityCommandsOverIpc, AnEntrySavedWithWhiteSpaceAroundRestoresAndAttestsAgents) {
    const std::string owner = zuvo::testing::IdentityFixture::public_key_of(5);
    const std::string agent = zuvo::testing::IdentityFixture::public_key_of(6);
    // The doubled backslashes send the escapes as text, and seed's printf step turns them into a
    // real newline and tab. The comparison at the end of the test therefore uses the real
    // characters.
    seed("  " + zuvo::testing::IdentityFixture::nsec_of(5) + "\\n\\t");
    const auto answers = answers_of({
        restore_line(1),
        authorization_line(2, {{"owner", owner}, {"agentPubkey", agent}}),
        authorization_line(3, {{"owner", owner}, {"agentPubkey", agent}}),
        authorization_line(4, {{"owner", uppercase(owner)}, {"agentPubkey", agent}}),
        authorization_line(5, {{"owner", agent}, {"agentPubkey", owner}}),
        restore_line(6),
    });
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(without_callback(answers.at(1)), success(owner));
    EXPECT_EQ(without_callback(answers.at(6)), success(owner));
    // The owner in capitals stands for the same key, but it does not equal the signed-in key as
    // text and is refused as foreign.
    EXPECT_EQ(without_callback(answers.at(4)), failure(not_owner_text));
    // Owner and agent are swapped here: a valid pair, but the named owner is not the person signed
    // in.
    EXPECT_EQ(without_callback(answers.at(5)), failure(not_owner_text));
    // Calls 2 and 3 are identical requests, and both must give a complete attestation that
    // verifies on its own.
    for (const int callback : {2, 3}) {
        const Json& attestation = answers.at(callback).at("ok");
        ASSERT_TRUE(attestation.is_array() && attestation.size() == 4) << attestation;
        EXPECT_EQ(attestation[0], "auth");
        EXPECT_EQ(attestation[1], owner);
        EXPECT_EQ(attestation[2], "");
        EXPECT_TRUE(text::is_lower_hex(attestation[3].get<std::string>(), 128));
        EXPECT_TRUE(verifies_as_attestation(attestation, owner, agent));
    }
    // Signing draws new randomness each time, so the same request gives two different signatures
    // although both are valid.
    EXPECT_NE(answers.at(2).at("ok")[3], answers.at(3).at("ok")[3]);
    // Restoring reads the entry; it never rewrites it.
    EXPECT_EQ(saved_entry(), "  " + zuvo::testing::IdentityFixture::nsec_of(5) + "\n\t");
}

// Takes the attestation from the running program to the code that will receive it. One verifier
// sees the same text with two agent keys: 8, for which it was signed, and 9, which must be
// refused. That proves the signature is bound to the agent and not just to the owner.
TEST_F(IdentityCommandsOverIpc, TheAgentControllerAcceptsAnAttestationForItsAgentKeyOnly) {
    const std::string owner = zuvo::testing::IdentityFixture::public_key_of(7);
    const std::string agent = zuvo::testing::IdentityFixture::public_key_of(8);
    const std::string other_agent = zuvo::testing::IdentityFixture::public_key_of(9);
    seed(zuvo::testing::IdentityFixture::nsec_of(7));
    const auto answers = answers_of({authorization_line(1, {{"owner", owner}, {"agentPubkey", agent}})});
    ASSERT_EQ(answers.size(), 1u);
    // The membership keeps the attestation as its compact JSON text.
    const std::string attestation = answers.at(1).at("ok").dump();
    EXPECT_TRUE(agent_controller::secret::verify_owner_attestation(attestation, agent).has_value());
    EXPECT_EQ(agent_controller::secret::verify_owner_attestation(attestation, other_agent),
              std::unexpected(std::string("Owner attestation does not authorize this agent key")));
}

}  // namespace
}  // namespace zuvo::app::identity
