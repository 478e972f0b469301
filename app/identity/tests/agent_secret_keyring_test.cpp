/*
 * Exercises the agents' secret store against the session's real keyring, and against a memory
 * backend for the busy and failing cases. The fixture gives each test its own account and
 * temporary profile, so the entry and its lock file are not shared. Tests change entries through
 * the store and then look from outside with secret-tool, or hold the lock file themselves to act
 * as a second user. Because the keyring outlives the test, entries have to be deleted again at the
 * end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "agent-controller/app_agent/agent_creation.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/identity/agent_secret_backend.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "platform/credentials/memory_credential_backend.hpp"
#include "platform/credentials/secret_service_backend.hpp"
#include "platform/system_random_source.hpp"
#include "testing/held_lock.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/secret_service_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::app::identity {
namespace {

using namespace agent_controller::secret;
using agent_controller::config::membership_credential_id;

constexpr std::string_view keyring_agent_secret =
    "6666666666666666666666666666666666666666666666666666666666666666";
// Entries are written under this service. The second name is the older one, which loading falls
// back to and deleting also clears.
const std::string keyring_service = "com.zuvo.app.desktop.agents";
const std::string keyring_older_service = "com.zuvo.app.desktop.agents-store";

// The public key is derived from the secret and handed over with it, so the pair matches.
AgentKey keyring_agent_key() {
    const auto secret = testing::secret_from_hex(keyring_agent_secret);
    return parse_agent_secret(keyring_agent_secret, crypto::public_key_hex(secret.bytes()).value()).value();
}

// The agents' secrets through a real secure store: lock files in a temporary profile folder, and
// either the memory backend or the session's real keyring with secret-tool reading from outside.
class AgentSecretKeyringTest : public zuvo::testing::SecretServiceTest {
protected:
    // Runs even after a failed assertion, so the real keyring keeps no test entry. The result is
    // dropped because the test may already have deleted it.
    void TearDown() override { (void)store->delete_agent_credential(credential_id, key.pubkey); }

    // Has to name the same file the store locks for this entry; otherwise holding it would not
    // make the store busy.
    std::filesystem::path entry_lock() const {
        return profile / ".zuvo" / "credential-locks" / credential_lock_file_name(keyring_service, account);
    }

    // The order of these members matters: the id is built from the key, the account from the id,
    // and the store from the profile folder. Destruction runs in reverse, so the store goes before
    // its folder.
    zuvo::testing::TemporaryFolder profile;
    AgentKey key = keyring_agent_key();
    // Tests run side by side in one keyring, so each has an account of its own.
    std::string credential_id = membership_credential_id(
        key.pubkey, "wss://keyring-" + std::to_string(std::random_device{}()) + ".example");
    std::string account = "agent:" + credential_id;
    SecretBytes owner_secret = testing::secret_from_hex(std::string(64, '7'));
    std::string owner_pubkey() const { return crypto::public_key_hex(owner_secret.bytes()).value(); }
    std::shared_ptr<AgentSecretStore> store =
        new_agent_secret_store(SecureStore(platform::make_secret_service_backend(), profile.path()));
};

TEST_F(AgentSecretKeyringTest, StoresHexReadableFromOutsideAndNeverOverwrites) {
    ASSERT_TRUE(store->store_agent_credential(credential_id, key));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(keyring_service, account), std::string(keyring_agent_secret));
    // Storing the very same key again is still refused; an equal value does not count as success.
    EXPECT_EQ(store->store_agent_credential(credential_id, key).error(), credential_exists_text);
    ASSERT_TRUE(store->delete_agent_credential(credential_id, key.pubkey));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(keyring_service, account), "");
}

TEST_F(AgentSecretKeyringTest, AnOlderEntryIsCopiedAndStaysInPlace) {
    // Planted from outside under the older service only, so the load below can find it nowhere
    // else.
    ASSERT_TRUE(
        zuvo::testing::secret_tool_store(keyring_older_service, account, std::string(keyring_agent_secret)));
    const auto loaded = store->load_agent_credential(credential_id, key.pubkey);
    // Two separate tests: the first is false when loading failed, the second when it worked but
    // found no entry. The message tells them apart.
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "absent" : loaded.error());
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(keyring_service, account), std::string(keyring_agent_secret));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(keyring_older_service, account),
              std::string(keyring_agent_secret));
    // Deleting has to clear the older entry as well, or the next load would copy the secret back.
    ASSERT_TRUE(store->delete_agent_credential(credential_id, key.pubkey));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(keyring_older_service, account), "");
}

TEST_F(AgentSecretKeyringTest, AHeldEntryIsBusyForChangesButStillLoads) {
    ASSERT_TRUE(store->store_agent_credential(credential_id, key));
    // Released at the end of the test body, before TearDown, so the clean-up deletion is not
    // turned away as busy.
    const zuvo::testing::HeldLock held(entry_lock(), zuvo::testing::HeldLock::Mode::Exclusive);
    // Without the lock in hand, the busy answers expected below would prove nothing.
    ASSERT_TRUE(held.held());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store->delete_agent_credential(credential_id, key.pubkey).error(), credentials_busy_text);
    EXPECT_EQ(store->store_agent_credential(credential_id, key).error(), credentials_busy_text);
    // Both refused changes together must take under a second, so a busy entry is reported quickly
    // instead of making the caller wait for its release.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Loading an entry that is already in place must work while another holder has the lock.
    const auto loaded = store->load_agent_credential(credential_id, key.pubkey);
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "absent" : loaded.error());
}

TEST_F(AgentSecretKeyringTest, ACreatedAgentsEntryHoldsItsSecretInLowercaseHex) {
    // A random origin gives the created agent an id of its own, apart from the fixture's and from
    // tests running alongside.
    const std::string origin = "wss://created-" + std::to_string(std::random_device{}()) + ".example";
    platform::SystemRandomSource random;
    auto prepared = agent_controller::app_agent::prepare_app_agent_create(random, origin, owner_pubkey(),
                                                                          "assistant", "Keyring agent");
    ASSERT_TRUE(prepared) << prepared.error();
    // Signed for the new agent's public key, so it can only be made after the preparation. It must
    // also come before `prepared` is moved from in the next call.
    const auto attestation = testing::owner_attestation_parts(owner_secret, prepared->key.pubkey);
    const auto created = agent_controller::app_agent::create_app_agent(
        profile / "agents" / "identities.json", std::move(*prepared), attestation, *store);
    ASSERT_TRUE(created) << created.error();
    const std::string created_id = membership_credential_id(created->agent.pubkey, origin);
    const auto outside = zuvo::testing::secret_tool_lookup(keyring_service, "agent:" + created_id);
    // On failure this prints the length, not the text that was read.
    EXPECT_TRUE(text::is_lower_hex(outside, 64)) << outside.size();
    EXPECT_EQ(outside, text::hex_encode(created->key.secret.bytes()));
    // TearDown knows only the fixture's id, so this entry has to be removed here.
    ASSERT_TRUE(store->delete_agent_credential(created_id, created->agent.pubkey));
}

// Uses no fixture and no keyring session; the memory backend is enough, because the answers tested
// here come from the lock file, the existing entry and the missing folder.
TEST(AgentSecretMemoryStoreTest, BusyAndFailingStoresGiveTheirTexts) {
    zuvo::testing::TemporaryFolder profile;
    auto backend = std::make_shared<platform::MemoryCredentialBackend>();
    const auto store = new_agent_secret_store(SecureStore(backend, profile.path()));
    const auto key = keyring_agent_key();
    const auto id = membership_credential_id(key.pubkey, "wss://memory.example");
    ASSERT_TRUE(store->store_agent_credential(id, key));
    {
        const zuvo::testing::HeldLock held(profile / ".zuvo" / "credential-locks" /
                                               credential_lock_file_name(keyring_service, "agent:" + id),
                                           zuvo::testing::HeldLock::Mode::Exclusive);
        EXPECT_EQ(store->store_agent_credential(id, key).error(), credentials_busy_text);
        EXPECT_TRUE(store->load_agent_credential(id, key.pubkey));
    }
    EXPECT_EQ(store->store_agent_credential(id, key).error(), credential_exists_text);
    // Shares the backend that worked above and lacks only the profile folder. With nowhere to keep
    // lock files, a deletion is refused as unavailable instead of running unlocked.
    const auto unusable = new_agent_secret_store(SecureStore(backend, std::nullopt));
    EXPECT_EQ(unusable->delete_agent_credential(id, key.pubkey).error(), credential_store_unavailable_text);
}

}  // namespace
}  // namespace zuvo::app::identity
