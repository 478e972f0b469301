/*
 * Runs an agent's membership records through joining, leaving and changes of picture, type and
 * profile, against a real list file in a temporary folder and a fake credential store. Each test
 * starts from one home membership whose secret is already stored. The calls share that file and
 * store, so a test reads both back to see what a success changed and what a refusal left alone.
 */
#include <gtest/gtest.h>

#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "agent-controller/app_agent/agent_removal.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/crypto/keys.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::agent_controller::app_agent {
namespace agent_lifecycle_test {

constexpr std::string_view joining_secret =
    "4444444444444444444444444444444444444444444444444444444444444444";
// The store below is built with `com.zuvo.test`; its entries are found under this longer service
// name.
constexpr std::string_view joining_service = "com.zuvo.test.agents";

class AgentLifecycleTest : public ::testing::Test {
protected:
    // The record and the stored secret must name the same pubkey and relay, since a join starts
    // from the record and copies the secret of that membership.
    void SetUp() override {
        std::filesystem::create_directories(list.parent_path());
        records::AppAgent home;
        home.pubkey = pubkey;
        home.relay = "wss://one.example";
        home.owner = "o";
        home.auth = "[]";
        home.name = "Cy";
        // The time 5 is the baseline that the profile test compares with: 5 is not newer, 6 is.
        home.profile =
            records::Published{.name = "Cy", .picture = std::nullopt, .about = std::nullopt, .created_at = 5};
        ASSERT_TRUE(records::write_app_agents(list, {home}, false));
        credentials->seed(std::string(joining_service), account("wss://one.example"),
                          std::string(joining_secret));
    }
    // The account depends on the relay as well as the pubkey, so one agent has a separate entry
    // for each zuvo it is in.
    std::string account(std::string_view relay) const {
        return "agent:" + config::membership_credential_id(pubkey, relay);
    }
    std::vector<records::AppAgent> agents() const { return records::list_app_agents(list).value(); }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path list = folder / "agents" / "identities.json";
    // Shared with the store, so a test can seed entries, make calls fail and look at results
    // behind the store's back. It is declared first because members are initialized in order.
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    secret::AgentSecretStore store{credentials, "com.zuvo.test"};
    std::string pubkey =
        crypto::public_key_hex(zuvo::testing::secret_from_hex(joining_secret).bytes()).value();
};

TEST_F(AgentLifecycleTest, JoinCopiesTheSecretAndRemembersTheHome) {
    // The target is given as https and recorded as wss. The new membership is finished, not left
    // joining, and starts without a published profile even though its home has one.
    const auto joined =
        join_app_agent(list, pubkey, "wss://one.example", "https://two.example", std::nullopt, store);
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->relay, "wss://two.example");
    EXPECT_EQ(joined->home, "wss://one.example");
    EXPECT_FALSE(joined->joining);
    EXPECT_FALSE(joined->profile);
    EXPECT_EQ(credentials->entry(std::string(joining_service), account("wss://two.example")),
              std::string(joining_secret));

    // A join from the joined membership keeps its home; one back home has none.
    EXPECT_EQ(
        join_app_agent(list, pubkey, "wss://two.example", "wss://one.example", std::nullopt, store).error(),
        "Cy is already in that zuvo");
    // Joining from the second zuvo records the first as home, so home does not become a chain of
    // the places joined from.
    const auto third =
        join_app_agent(list, pubkey, "wss://two.example", "wss://three.example", std::nullopt, store);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->home, "wss://one.example");
    // The host is matched without regard to case, while the record keeps its lowercase form.
    EXPECT_EQ(find_app_agent(list, pubkey, "wss://THREE.example")->relay, "wss://three.example");
}

TEST_F(AgentLifecycleTest, AJoinWhoseSecretCopyFailsLeavesNoJoiningRecord) {
    // The source secret can still be read; only writing the copy fails, which tests that the list
    // is put back to the home record alone.
    credentials->fail(zuvo::testing::AgentCredentials::Call::PutIfAbsent,
                      secret::CredentialStoreError::EntryBusy);
    EXPECT_EQ(
        join_app_agent(list, pubkey, "wss://one.example", "wss://two.example", std::nullopt, store).error(),
        secret::credentials_busy_text);
    ASSERT_EQ(agents().size(), 1U);
    EXPECT_EQ(agents()[0].relay, "wss://one.example");

    // With the failure lifted the same join must work, so nothing from the failed attempt may
    // block a retry.
    credentials->fail(zuvo::testing::AgentCredentials::Call::PutIfAbsent, std::nullopt);
    EXPECT_TRUE(join_app_agent(list, pubkey, "wss://one.example", "wss://two.example", std::nullopt, store));
    EXPECT_EQ(agents().size(), 2U);
}

TEST_F(AgentLifecycleTest, JoinRefusesWhatItCannotUse) {
    EXPECT_EQ(join_app_agent(list, pubkey, "wss://one.example", "wss://two.example",
                             "http://pictures.example/a", store)
                  .error(),
              invalid_picture_text);
    // The pubkey has the right form but no record, so the lookup is what refuses it.
    EXPECT_EQ(join_app_agent(list, std::string(64, 'f'), "wss://one.example", "wss://two.example",
                             std::nullopt, store)
                  .error(),
              no_such_agent_text);
    // Here reading the source secret fails, before there is anything to copy, and the list must
    // still hold one record.
    credentials->fail(zuvo::testing::AgentCredentials::Call::GetCredential,
                      secret::CredentialStoreError::AccessDenied);
    EXPECT_EQ(
        join_app_agent(list, pubkey, "wss://one.example", "wss://two.example", std::nullopt, store).error(),
        secret::credential_access_denied_text);
    EXPECT_EQ(agents().size(), 1U);
}

TEST_F(AgentLifecycleTest, JoinFromOrToALeavingMembershipIsRefused) {
    ASSERT_TRUE(join_app_agent(list, pubkey, "wss://one.example", "wss://two.example", std::nullopt, store));
    // The leave is only begun, so the record stays in the list and both later joins meet it: once
    // as the source, once as the target, each with its own message.
    ASSERT_TRUE(begin_app_agent_leave(list, pubkey, "wss://two.example"));
    EXPECT_EQ(
        join_app_agent(list, pubkey, "wss://two.example", "wss://three.example", std::nullopt, store).error(),
        "Cy is being deleted");
    EXPECT_EQ(
        join_app_agent(list, pubkey, "wss://one.example", "wss://two.example", std::nullopt, store).error(),
        "Cy is still leaving that zuvo");
}

TEST_F(AgentLifecycleTest, PictureAndTypeChangesFollowTheirRules) {
    ASSERT_TRUE(set_app_agent_picture(list, pubkey, "wss://one.example", "https://pictures.example/a.png"));
    EXPECT_EQ(agents()[0].picture, "https://pictures.example/a.png");
    // An empty optional removes the picture, which differs from passing a bad address: that is
    // refused, as the one with a user name and password shows.
    ASSERT_TRUE(set_app_agent_picture(list, pubkey, "wss://one.example", std::nullopt));
    EXPECT_FALSE(agents()[0].picture);
    EXPECT_EQ(
        set_app_agent_picture(list, pubkey, "wss://one.example", "https://u:p@pictures.example/").error(),
        invalid_picture_text);

    // The type is set by pubkey alone, with no relay. Lengths 1 to 256 are the accepted range at
    // its upper end here; 257 and empty are refused and leave the stored value as it was.
    EXPECT_TRUE(set_app_agent_type(list, pubkey, std::string(256, 't')));
    EXPECT_EQ(set_app_agent_type(list, pubkey, std::string(257, 't')).error(), agent_type_text);
    EXPECT_EQ(set_app_agent_type(list, pubkey, "").error(), agent_type_text);
    EXPECT_EQ(agents()[0].type, std::string(256, 't'));
}

TEST_F(AgentLifecycleTest, OnlyANewerPublishedProfileReplacesTheStoredOne) {
    const auto published = [](std::string name, std::uint64_t created_at) {
        return records::Published{.name = std::move(name),
                                  .picture = std::nullopt,
                                  .about = std::nullopt,
                                  .created_at = created_at};
    };
    // An equal time counts as success but changes nothing, so publishing the same profile again is
    // harmless to the caller.
    ASSERT_TRUE(mark_agent_profile_published(list, pubkey, "wss://one.example", published("Same", 5)));
    EXPECT_EQ(agents()[0].profile->name, "Cy");
    ASSERT_TRUE(mark_agent_profile_published(list, pubkey, "wss://one.example", published("Newer", 6)));
    EXPECT_EQ(agents()[0].profile->name, "Newer");
    // The agent exists, but not in this zuvo; even a later time cannot create a membership.
    EXPECT_EQ(mark_agent_profile_published(list, pubkey, "wss://two.example", published("X", 9)).error(),
              no_such_agent_text);
}

}  // namespace agent_lifecycle_test
}  // namespace zuvo::agent_controller::app_agent
