/*
 * Checks how agent secrets are saved, loaded and deleted in a credential store that has a current
 * service name and an older one. Identifiers are checked before the backend is touched, and a load
 * may first copy an older entry to the current service. The in-memory backend can be seeded, told
 * to fail a given call, and asked which calls it received. Error texts are compared exactly,
 * because each failure must reach the user as its own message.
 */
#include <gtest/gtest.h>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::agent_controller::secret {
namespace agent_secret_store_test {

using zuvo::testing::AgentCredentials;
using Call = AgentCredentials::Call;
using Error = CredentialStoreError;

constexpr std::string_view secret_hex = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view current_service = "com.zuvo.test.agents";
constexpr std::string_view older_service = "com.zuvo.test.agents-store";

class AgentSecretStoreTest : public ::testing::Test {
protected:
    // Parsing is given the pubkey as well, so the key is tied to the agent whose entries are
    // tested.
    AgentKey key() const { return parse_agent_secret(secret_hex, pubkey).value(); }
    std::string account() const { return "agent:" + credential_id; }

    std::shared_ptr<AgentCredentials> backend = std::make_shared<AgentCredentials>();
    AgentSecretStore store{backend, "com.zuvo.test"};
    // The credential id is built from this key, so the key must be declared first.
    std::string pubkey = crypto::public_key_hex(zuvo::testing::secret_from_hex(secret_hex).bytes()).value();
    std::string credential_id = config::membership_credential_id(pubkey, "wss://relay.example");
};

TEST_F(AgentSecretStoreTest, RefusesIdentifiersOfAnotherFormOrAgentBeforeTheStore) {
    // Well formed, but the half before the hyphen is another agent's key. That gives the mismatch
    // text, where a wrong length or uppercase digits give the invalid one.
    const std::string other = std::string(64, 'a') + credential_id.substr(64);
    const std::vector<std::pair<std::string, std::string_view>> cases{
        {pubkey, invalid_credential_id_text},
        {credential_id.substr(0, 64) + "-" + std::string(64, 'A'), invalid_credential_id_text},
        {credential_id + "0", invalid_credential_id_text},
        {other, credential_id_mismatch_text},
    };
    for (const auto& [identifier, text] : cases) {
        EXPECT_EQ(store.load_agent_credential(identifier, pubkey).error(), text) << identifier;
        EXPECT_EQ(store.store_agent_credential(identifier, key()).error(), text) << identifier;
        EXPECT_EQ(store.delete_agent_credential(identifier, pubkey).error(), text) << identifier;
    }
    // A refused identifier must not cause even a read of the credential store.
    EXPECT_TRUE(backend->calls().empty());
}

TEST_F(AgentSecretStoreTest, StoresOnceAsLowercaseHexAndLoadsIt) {
    ASSERT_TRUE(store.store_agent_credential(credential_id, key()));
    EXPECT_EQ(backend->entry(std::string(current_service), account()), std::string(secret_hex));

    // Storing never overwrites: with an entry already there, even an unreadable one, the call
    // fails and the entry stays as it was.
    backend->seed(std::string(current_service), account(), "other");
    EXPECT_EQ(store.store_agent_credential(credential_id, key()).error(), credential_exists_text);
    EXPECT_EQ(backend->entry(std::string(current_service), account()), "other");
}

TEST_F(AgentSecretStoreTest, CopiesAnOlderEntryOnFirstLoadAndKeepsIt) {
    backend->seed(std::string(older_service), account(), std::string(secret_hex));
    const auto loaded = store.load_agent_credential(credential_id, pubkey);
    // A load has two layers: the outer one tells whether it failed, the inner one whether an entry
    // exists. Both are checked before the key is used.
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "absent" : loaded.error());
    EXPECT_EQ((*loaded)->pubkey, pubkey);
    EXPECT_EQ(backend->entry(std::string(current_service), account()), std::string(secret_hex));
    // The older entry is copied, not moved, so it is still there after the load.
    EXPECT_EQ(backend->entry(std::string(older_service), account()), std::string(secret_hex));
}

TEST_F(AgentSecretStoreTest, MissingEntriesLoadAsNothingAndDeleteAsDone) {
    const auto loaded = store.load_agent_credential(credential_id, pubkey);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(*loaded);
    // Deleting what isn't there counts as done, which lets an interrupted removal be repeated.
    EXPECT_TRUE(store.delete_agent_credential(credential_id, pubkey));

    records::AppAgent membership;
    membership.pubkey = pubkey;
    membership.relay = "wss://relay.example";
    // Opening the key for a membership needs an actual key, so here a missing entry becomes an
    // error.
    EXPECT_EQ(open_agent_secret_key(membership, store).error(), agent_key_unavailable_text);
}

TEST_F(AgentSecretStoreTest, ReadsStoredTextsUpTo64Bytes) {
    const auto nsec = [&] {
        std::string text(crypto::encode_nsec(key().secret.bytes()).value().view());
        return text;
    };
    // Hex and nsec forms both load; an nsec has 63 characters and so fits the limit of 64 bytes. A
    // space after the hex makes 65 bytes, and 62 digits with two bytes that aren't UTF-8 make 64
    // unreadable ones. Sixty-four '2' digits are a valid key of another agent, while short plain
    // text is reported as a malformed key.
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases{
        {std::string(secret_hex), std::nullopt},
        {nsec(), std::nullopt},
        {std::string(secret_hex) + " ", credential_malformed_text},
        {std::string(62, '1') + "\xff\xfe", credential_malformed_text},
        {std::string(64, '2'), mismatched_agent_key_text},
        {"not a key", malformed_agent_key_text},
    };
    for (const auto& [stored, text] : cases) {
        backend->seed(std::string(current_service), account(), stored);
        const auto loaded = store.load_agent_credential(credential_id, pubkey);
        if (text) {
            ASSERT_FALSE(loaded) << stored;
            EXPECT_EQ(loaded.error(), *text) << stored;
        } else {
            ASSERT_TRUE(loaded && *loaded) << stored;
        }
    }
}

TEST_F(AgentSecretStoreTest, EachStoreCodeBecomesItsMessage) {
    const std::vector<std::pair<Error, std::string_view>> codes{
        {Error::AccessDenied, credential_access_denied_text},
        {Error::EntryMalformed, credential_malformed_text},
        {Error::StoreUnavailable, credential_store_unavailable_text},
        {Error::EntryBusy, credentials_busy_text},
    };
    // The same code is set for the put, the remove and the read, so the message doesn't depend on
    // which operation failed.
    for (const auto& [code, text] : codes) {
        backend->fail(Call::PutIfAbsent, code);
        backend->fail(Call::Remove, code);
        backend->fail(Call::GetCredential, code);
        EXPECT_EQ(store.store_agent_credential(credential_id, key()).error(), text);
        EXPECT_EQ(store.delete_agent_credential(credential_id, pubkey).error(), text);
        EXPECT_EQ(store.load_agent_credential(credential_id, pubkey).error(), text);
    }
}

TEST_F(AgentSecretStoreTest, DeletionStopsAtTheFirstFailingService) {
    // The older service is cleared first, and a failure there stops before the current entry is
    // touched. In the other order, a failure could leave just the older entry, and the next load
    // would copy the deleted secret back.
    backend->seed(std::string(older_service), account(), std::string(secret_hex));
    backend->seed(std::string(current_service), account(), std::string(secret_hex));
    backend->fail(Call::Remove, Error::EntryBusy);
    EXPECT_EQ(store.delete_agent_credential(credential_id, pubkey).error(), credentials_busy_text);
    EXPECT_EQ(backend->calls(), std::vector<std::string>{"remove com.zuvo.test.agents-store"});

    // Passing no error clears the failure, and the repeated deletion then removes both entries.
    backend->fail(Call::Remove, std::nullopt);
    ASSERT_TRUE(store.delete_agent_credential(credential_id, pubkey));
    EXPECT_EQ(backend->size(), 0U);
}

TEST_F(AgentSecretStoreTest, AFailedMigrationIsTheAnswerOnlyWhenNothingIsStored) {
    // When copying an older entry fails and the current service has nothing, reporting "absent"
    // could hide an existing key, so the error is returned. Once a current entry exists, the older
    // one isn't needed and the same failure no longer matters.
    backend->fail(Call::Migrate, Error::EntryBusy);
    EXPECT_EQ(store.load_agent_credential(credential_id, pubkey).error(), credentials_busy_text);
    backend->seed(std::string(current_service), account(), std::string(secret_hex));
    EXPECT_TRUE(store.load_agent_credential(credential_id, pubkey));
}

}  // namespace agent_secret_store_test
}  // namespace zuvo::agent_controller::secret
