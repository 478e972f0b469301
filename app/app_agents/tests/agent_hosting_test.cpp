#include "app/app_agents/agent_hosting.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::app_agents {
namespace {

using zuvo::testing::HeldLock;

const std::string agent(64, 'a');

// One copy's hosting record over a shared hosts folder, with other processes (flock(1)) holding
// the claim files as other copies would.
class AgentHosting : public ::testing::Test {
protected:
    std::filesystem::path packaged_file() const { return hosts / (agent + ".packaged"); }
    std::filesystem::path plain_file() const { return hosts / (agent + ".lock"); }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path hosts = folder / "agents" / "hosts";
};

TEST_F(AgentHosting, RefusesBadKeysAndUnresolvedFolders) {
    AgentHostingRecord record(hosts, false);
    for (const std::string& key : {std::string(63, 'a'), "A" + std::string(63, 'a'), std::string(64, 'g')}) {
        EXPECT_EQ(agent_hosting_claim(record, key).error(), "Invalid agent") << key;
    }
    AgentHostingRecord unresolved(std::unexpected(std::string("Could not resolve local agent storage")),
                                  false);
    EXPECT_EQ(agent_hosting_claim(unresolved, agent).error(), "Could not resolve local agent storage");
    // The key is checked before the folder.
    EXPECT_EQ(agent_hosting_claim(unresolved, "x").error(), "Invalid agent");

    zuvo::testing::TemporaryFolder blocked;
    std::filesystem::create_directories(blocked.path());
    { std::ofstream(blocked / "file") << "not a folder"; }
    AgentHostingRecord unmakeable(blocked / "file" / "hosts", false);
    EXPECT_EQ(agent_hosting_claim(unmakeable, agent).error(), "Could not open agent hosting");
}

TEST_F(AgentHosting, ThePlainBuildYieldsToAPackagedHostAndToAnotherPlainCopy) {
    AgentHostingRecord record(hosts, false);
    ASSERT_EQ(agent_hosting_claim(record, agent), true);
    ASSERT_EQ(agent_hosting_claim(record, agent), true);
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(plain_file(), HeldLock::Mode::Shared));

    {
        // The packaged build takes the agent over: the plain claim goes.
        const HeldLock packaged(packaged_file(), HeldLock::Mode::Exclusive);
        EXPECT_EQ(agent_hosting_claim(record, agent), false);
        EXPECT_TRUE(zuvo::testing::lockable_from_outside(plain_file(), HeldLock::Mode::Exclusive));
    }
    EXPECT_EQ(agent_hosting_claim(record, agent), true);
    release_app_agent(record, agent);
    release_app_agent(record, agent);
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(plain_file(), HeldLock::Mode::Exclusive));

    const HeldLock other_plain_copy(plain_file(), HeldLock::Mode::Exclusive);
    EXPECT_EQ(agent_hosting_claim(record, agent), false);
}

TEST_F(AgentHosting, ThePackagedBuildPassesAProbeButNotAnotherPackagedCopy) {
    AgentHostingRecord record(hosts, true);
    {
        // A plain build's probe: this build hosts the agent and takes the lock at a later claim.
        const HeldLock probe(packaged_file(), HeldLock::Mode::Shared);
        EXPECT_EQ(agent_hosting_claim(record, agent), true);
        EXPECT_TRUE(zuvo::testing::lockable_from_outside(packaged_file(), HeldLock::Mode::Shared));
    }
    {
        const HeldLock other_packaged_copy(packaged_file(), HeldLock::Mode::Exclusive);
        EXPECT_EQ(agent_hosting_claim(record, agent), false);
    }
    ASSERT_EQ(agent_hosting_claim(record, agent), true);
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(packaged_file(), HeldLock::Mode::Shared));
    // A plain copy holding ".lock" does not stand in the packaged build's way.
    release_app_agent(record, agent);
    const HeldLock plain_copy(plain_file(), HeldLock::Mode::Exclusive);
    EXPECT_EQ(agent_hosting_claim(record, agent), true);
}

}  // namespace
}  // namespace zuvo::app::app_agents
