/*
 * Covers the removal of agent secrets from the credential store, driven either by the controller's
 * agents.json or by the app's identity list, and the bounded JSON reader. A test seeds secrets
 * under two service names, writes a registry or list to a temporary folder, runs the removal and
 * counts what is left. The rule running through the registry cases is that a registry which is
 * refused, for whatever listed reason, costs no secret. Both the tests and the store work on the
 * same credentials object, so its size shows directly what was deleted.
 */
#include <gtest/gtest.h>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/agent_registry.hpp"
#include "agent-controller/records/agent_storage.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/crypto/keys.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::agent_controller::records {
namespace agent_storage_test {

constexpr std::string_view storage_services[] = {"com.zuvo.test.agents", "com.zuvo.test.agents-store"};

std::string public_key_of(std::string_view secret) {
    return crypto::public_key_hex(zuvo::testing::secret_from_hex(secret).bytes()).value();
}

// Members are initialised in the order they are declared, so folder must stay above controller and
// credentials above store. Each test gets a fresh temporary folder with the controller folder
// already in it, but no registry.
class AgentStorageTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(controller); }

    // Seeds a secret for the membership under both services.
    void seed_membership(const std::string& pubkey, const std::string& relay) {
        for (const auto service : storage_services) {
            credentials->seed(std::string(service),
                              "agent:" + config::membership_credential_id(pubkey, relay), "x");
        }
    }
    std::string registry_with(const std::vector<std::pair<std::string, std::string>>& identities,
                              std::string_view version = "1") const {
        // The text is joined by hand and the version is inserted unquoted, so that a test can pass
        // 2, 1.0 or a quoted "1" exactly as written. The members "extra" and "name" check that
        // unknown ones are tolerated.
        std::string text = R"({"version":)" + std::string(version) + R"(,"extra":true,"agents":[)";
        for (const auto& [pubkey, relay] : identities) {
            const auto id = config::membership_credential_id(pubkey, relay);
            // A comma is left out only while the text still ends with the opening bracket. After
            // the first record it ends with a brace, so later records are separated.
            text += std::string(text.ends_with('[') ? "" : ",") + R"({"id":")" + id + R"(","pubkey":")" +
                    pubkey + R"(","relayUrl":")" + relay + R"(","credentialId":")" + id +
                    R"(","name":"kept"})";
        }
        return text + "]}";
    }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path controller = folder / "agent-controller";
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    secret::AgentSecretStore store{credentials, "com.zuvo.test"};
    // Public keys are derived from fixed secrets, which makes them real keys and not merely 64 hex
    // digits.
    std::string first = public_key_of("1111111111111111111111111111111111111111111111111111111111111111");
    std::string second = public_key_of("2222222222222222222222222222222222222222222222222222222222222222");
};

TEST_F(AgentStorageTest, BoundedJsonReadsSmallRegularFilesOnly) {
    const auto file = folder / "source.json";
    // A missing file reads as an empty object when that is allowed, so callers need no separate
    // branch for it.
    EXPECT_EQ(read_bounded_json(file, MissingFile::Allowed), nlohmann::json::object());
    EXPECT_EQ(read_bounded_json(file, MissingFile::Refused).error(), source_not_read_text);
    // MissingFile::Allowed excuses absence alone; a folder at the path is still refused.
    EXPECT_EQ(read_bounded_json(folder.path(), MissingFile::Allowed).error(), source_unbounded_text);

    // Two brackets and limit - 2 spaces come to exactly the limit, which is accepted; one more
    // space is refused. Spaces between brackets are valid JSON, so size alone decides.
    std::string largest = "[" + std::string(bounded_json_limit - 2, ' ') + "]";
    zuvo::testing::write_file(file, largest);
    EXPECT_EQ(read_bounded_json(file, MissingFile::Refused), nlohmann::json::array());
    zuvo::testing::write_file(file, largest + " ");
    EXPECT_EQ(read_bounded_json(file, MissingFile::Refused).error(), source_unbounded_text);
    zuvo::testing::write_file(file, "[1,");
    EXPECT_EQ(read_bounded_json(file, MissingFile::Refused).error(), source_malformed_text);

    std::filesystem::remove(file);
    zuvo::testing::write_file(folder / "target.json", "{}");
    // The target is small and valid, yet the link is refused: the path itself has to be a regular
    // file.
    std::filesystem::create_symlink(folder / "target.json", file);
    EXPECT_EQ(read_bounded_json(file, MissingFile::Refused).error(), source_unbounded_text);
}

TEST_F(AgentStorageTest, RemovesEveryRegistrySecretUnderBothServices) {
    seed_membership(first, "wss://one.example");
    // The port is part of the relay address and so goes into the credential id; seeding and
    // removal must agree on it.
    seed_membership(second, "wss://two.example:8443");
    zuvo::testing::write_file(
        controller / "agents.json",
        registry_with({{first, "wss://one.example"}, {second, "wss://two.example:8443"}}));
    ASSERT_TRUE(remove_registry_agent_keys(controller, store));
    // Two memberships under two services make four entries, and none may remain.
    EXPECT_EQ(credentials->size(), 0U);
    // A missing registry and a missing folder are nothing to remove.
    std::filesystem::remove(controller / "agents.json");
    EXPECT_TRUE(remove_registry_agent_keys(controller, store));
    EXPECT_TRUE(remove_registry_agent_keys(folder / "none", store));
}

TEST_F(AgentStorageTest, ARefusedRegistryDeletesNothing) {
    seed_membership(first, "wss://one.example");
    // These records are copies of one identity and would also fail as duplicates. The expected
    // text is the one for an unsupported registry, so the count is judged before the identities.
    std::vector<std::pair<std::string, std::string>> too_many(saved_agent_limit + 1,
                                                              {first, "wss://one.example"});
    // An integer version other than 1 is unsupported, while 1.0 and "1" are malformed because the
    // type is wrong. Relay and key must already be in normal form: a capital in the host or in the
    // hex digits is refused, not corrected.
    const std::vector<std::pair<std::string, std::string_view>> cases{
        {registry_with({{first, "wss://one.example"}}, "2"), unsupported_registry_text},
        {registry_with({{first, "wss://one.example"}}, "1.0"), malformed_registry_text},
        {registry_with({{first, "wss://one.example"}}, "\"1\""), malformed_registry_text},
        {registry_with(too_many), unsupported_registry_text},
        {registry_with({{first, "wss://ONE.example"}}), records::invalid_identity_text},
        {registry_with({{first, "http://one.example"}}), config::insecure_origin_text},
        {registry_with({{first, "wss://one.example"}, {first, "wss://one.example"}}),
         records::invalid_identity_text},
        {registry_with({{std::string(64, 'A'), "wss://one.example"}}), records::invalid_identity_text},
    };
    for (const auto& [registry, text] : cases) {
        zuvo::testing::write_file(controller / "agents.json", registry);
        const auto removed = remove_registry_agent_keys(controller, store);
        ASSERT_FALSE(removed) << registry.substr(0, 200);
        EXPECT_EQ(removed.error(), text) << registry.substr(0, 200);
    }
    // The single seeded membership has two entries, and both outlast the whole run of refusals. In
    // the duplicate case the first record is fine by itself, so the registry must be validated
    // completely before the first deletion.
    EXPECT_EQ(credentials->size(), 2U);
}

TEST_F(AgentStorageTest, RegistryRemovalNeedsTheControllerLockAndARealFolder) {
    seed_membership(first, "wss://one.example");
    zuvo::testing::write_file(controller / "agents.json", registry_with({{first, "wss://one.example"}}));
    {
        // Even a shared lock held elsewhere stops the removal, so it needs the lock exclusively.
        // The inner scope releases it again, leaving the folder itself as the reason for the
        // refusals further down.
        zuvo::testing::HeldLock other(controller / "controller.lock", zuvo::testing::HeldLock::Mode::Shared);
        EXPECT_EQ(remove_registry_agent_keys(controller, store).error(), storage_owned_elsewhere_text);
    }
    EXPECT_EQ(credentials->size(), 2U);
    EXPECT_EQ(remove_registry_agent_keys("agent-controller", store).error(), relative_storage_text);
    // The link leads to the very folder that would be accepted under its own path; the removal
    // does not follow it.
    std::filesystem::create_directory_symlink(controller, folder / "linked");
    EXPECT_EQ(remove_registry_agent_keys(folder / "linked", store).error(), storage_not_folder_text);
}

TEST_F(AgentStorageTest, ListedRemovalSkipsDeletedRecordsAndWritesNothing) {
    const auto list = folder / "agents" / "identities.json";
    std::filesystem::create_directories(list.parent_path());
    const auto listed = [](std::string pubkey, std::string relay) {
        AppAgent agent;
        agent.pubkey = std::move(pubkey);
        agent.relay = std::move(relay);
        return agent;
    };
    const auto live = listed(first, "wss://one.example");
    auto gone = listed(second, "wss://two.example");
    gone.deleted = true;
    // The same key in a second community, with no secret seeded for it. Removal has to succeed
    // although there is nothing to delete for this record.
    auto joined = listed(first, "wss://three.example");
    joined.joining = true;
    joined.home = "wss://one.example";
    seed_membership(first, "wss://one.example");
    seed_membership(second, "wss://two.example");
    ASSERT_TRUE(write_app_agents(list, {live, gone, joined}, false));
    const auto before = zuvo::testing::read_file(list);
    ASSERT_TRUE(remove_listed_agent_keys(list, store));
    // Four entries were seeded. The live record loses its two, and the two of the deleted record
    // stay.
    EXPECT_EQ(credentials->size(), 2U);
    EXPECT_TRUE(credentials->entry("com.zuvo.test.agents",
                                   "agent:" + config::membership_credential_id(second, "wss://two.example")));
    // Comparing the bytes shows that removing keys leaves the identity list as it was, deleted
    // record included.
    EXPECT_EQ(zuvo::testing::read_file(list), before);
}

}  // namespace agent_storage_test
}  // namespace zuvo::agent_controller::records
