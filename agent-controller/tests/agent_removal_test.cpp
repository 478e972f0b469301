/*
 * Takes agents out of communities against a real list file in a temporary folder and an in-memory
 * credential store. Removal runs in steps: begin marks the membership in the list, hold claims the
 * agent, delete removes its secrets and marks the record deleted, and forget drops that record.
 * The tests follow this order, repeat steps, and make some fail to show what is left behind. The
 * list is read again from disk for each comparison, so they see what was saved.
 */
#include <gtest/gtest.h>

#include "agent-controller/app_agent/agent_removal.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/crypto/keys.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::agent_controller::app_agent {
namespace agent_removal_test {

constexpr std::string_view removal_secret =
    "3333333333333333333333333333333333333333333333333333333333333333";
// The secret store is given "com.zuvo.test" and keeps its entries under that name with ".agents"
// added, so secrets seeded here are the ones it deletes.
constexpr std::string_view removal_service = "com.zuvo.test.agents";

class AgentRemovalTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(list.parent_path()); }
    records::AppAgent membership(std::string relay) const {
        records::AppAgent agent;
        agent.pubkey = pubkey;
        agent.relay = std::move(relay);
        agent.owner = "o";
        agent.auth = "[]";
        agent.name = "Bo";
        return agent;
    }
    // Must match how the secret store names its entries, or the seeded secrets would be left
    // behind by a deletion.
    std::string account(std::string_view relay) const {
        return "agent:" + config::membership_credential_id(pubkey, relay);
    }
    std::vector<records::AppAgent> agents() const { return records::list_app_agents(list).value(); }

    // The list path is built from the folder, and the store from the credentials, so each must be
    // declared before what uses it.
    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path list = folder / "agents" / "identities.json";
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    secret::AgentSecretStore store{credentials, "com.zuvo.test"};
    std::string pubkey =
        crypto::public_key_hex(zuvo::testing::secret_from_hex(removal_secret).bytes()).value();
};

TEST_F(AgentRemovalTest, LeavingNeedsAnotherUsableMembership) {
    ASSERT_TRUE(records::write_app_agents(
        list, {membership("wss://one.example"), membership("wss://two.example")}, false));
    ASSERT_TRUE(begin_app_agent_leave(list, pubkey, "wss://one.example"));
    // The first membership is still in the list but is being deleted, so it no longer counts as
    // usable and the second can't be left.
    EXPECT_EQ(begin_app_agent_leave(list, pubkey, "wss://two.example").error(), last_community_text);
    EXPECT_TRUE(begin_app_agent_leave(list, pubkey, "https://one.example/"));
    EXPECT_EQ(begin_app_agent_leave(list, pubkey, "wss://three.example").error(), no_such_agent_text);
    EXPECT_EQ(begin_app_agent_leave(list, pubkey, "ftp://one.example").error(), config::insecure_origin_text);
    EXPECT_TRUE(agents()[0].deleting);
    EXPECT_FALSE(agents()[1].deleting);
}

TEST_F(AgentRemovalTest, HoldIsOneClaimPerAgentAcrossProcesses) {
    auto leaving = membership("wss://one.example");
    ASSERT_TRUE(records::write_app_agents(list, {leaving}, false));
    // A claim needs a membership already marked for removal, so hold fails until begin has been
    // called.
    EXPECT_EQ(hold_app_agent_removal(list, pubkey, "wss://one.example").error(),
              "Bo isn't being removed from that zuvo");
    ASSERT_TRUE(begin_app_agent_delete(list, pubkey));

    // The lock file is named after the agent's key alone, so removals from two communities share
    // one claim.
    const auto claim = folder / "agents" / "removals" / (pubkey + ".lock");
    std::filesystem::create_directories(claim.parent_path());
    {
        // The other holder lives only in this block; its lock must be released before the claim
        // below can succeed.
        zuvo::testing::HeldLock other_copy(claim, zuvo::testing::HeldLock::Mode::Exclusive);
        EXPECT_EQ(hold_app_agent_removal(list, pubkey, "wss://one.example").error(),
                  "Bo is being removed in another copy of the app. Try again once it's done.");
    }
    auto hold = hold_app_agent_removal(list, pubkey, "wss://one.example");
    ASSERT_TRUE(hold) << hold.error();
    EXPECT_EQ(hold->community, "wss://one.example");
    // While hold is alive the lock is exclusive, so not even a shared lock can be taken from
    // outside.
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(claim, zuvo::testing::HeldLock::Mode::Shared));
    // A second claim is refused even though this same test holds the first.
    EXPECT_EQ(hold_app_agent_removal(list, pubkey, "wss://one.example").error(),
              "Bo is being removed in another copy of the app. Try again once it's done.");
}

TEST_F(AgentRemovalTest, DeletingTheLastMembershipTakesItsPendingJoins) {
    // A join that hasn't finished, with the first community as its home. It can't outlive that
    // membership, so it has to go in the same deletion.
    auto pending = membership("wss://two.example");
    pending.joining = true;
    pending.home = "wss://one.example";
    ASSERT_TRUE(records::write_app_agents(list, {membership("wss://one.example"), pending}, false));
    for (const auto* relay : {"wss://one.example", "wss://two.example"}) {
        credentials->seed(std::string(removal_service), account(relay), std::string(removal_secret));
    }
    ASSERT_TRUE(begin_app_agent_delete(list, pubkey));
    auto hold = hold_app_agent_removal(list, pubkey, "wss://one.example");
    ASSERT_TRUE(hold) << hold.error();
    ASSERT_TRUE(delete_app_agent(list, *hold, store));
    // Both secrets are gone, but one record stays: the pending join is dropped and the last
    // membership is kept with its deleted mark until it is forgotten.
    EXPECT_EQ(credentials->size(), 0U);
    ASSERT_EQ(agents().size(), 1U);
    EXPECT_TRUE(agents()[0].deleted);
    // Again: nothing left to delete, nothing changes.
    ASSERT_TRUE(delete_app_agent(list, *hold, store));
    EXPECT_EQ(agents().size(), 1U);

    ASSERT_TRUE(forget_app_agent(list, pubkey, "wss://one.example"));
    EXPECT_TRUE(agents().empty());
    // After forgetting, the agent is unknown, and a new deletion is refused instead of quietly
    // succeeding.
    EXPECT_EQ(begin_app_agent_delete(list, pubkey).error(), no_such_agent_text);
}

TEST_F(AgentRemovalTest, AFailedSecretDeletionLeavesTheListAsItWas) {
    ASSERT_TRUE(records::write_app_agents(
        list, {membership("wss://one.example"), membership("wss://two.example")}, false));
    ASSERT_TRUE(begin_app_agent_leave(list, pubkey, "wss://one.example"));
    auto hold = hold_app_agent_removal(list, pubkey, "wss://one.example");
    ASSERT_TRUE(hold) << hold.error();
    // Makes the removal of the secret fail as busy. The record must then stay marked as deleting,
    // not deleted, so that the deletion can be tried again while the secret still exists.
    credentials->fail(zuvo::testing::AgentCredentials::Call::Remove, secret::CredentialStoreError::EntryBusy);
    const auto before = agents();
    EXPECT_EQ(delete_app_agent(list, *hold, store).error(), secret::credentials_busy_text);
    EXPECT_EQ(agents(), before);
    // Forgetting a membership that is not deleted removes nothing.
    ASSERT_TRUE(forget_app_agent(list, pubkey, "wss://one.example"));
    EXPECT_EQ(agents(), before);
}

}  // namespace agent_removal_test
}  // namespace zuvo::agent_controller::app_agent
