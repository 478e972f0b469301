/*
 * Tests which of several running copies may host an agent, as decided by two lock files per agent
 * key. The tests claim through an AgentHostingRecord whose flag selects the packaged or the plain
 * build, while HeldLock plays another copy by holding the .packaged or .lock file from outside. A
 * claim answers true, false when another copy stands in the way, or an error text. Attempts to
 * lock from outside then show what the record really holds.
 */
#include "app/app_agents/agent_hosting.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::app_agents {
namespace {

using zuvo::testing::HeldLock;

const std::string hosted_agent(64, 'a');

std::filesystem::path made_folder(std::filesystem::path folder) {
    std::filesystem::create_directories(folder);
    return folder;
}

// One copy's hosting record over a shared hosts folder, with other processes (flock(1)) holding
// the claim files as other copies would.
class AgentHosting : public ::testing::Test {
protected:
    std::filesystem::path packaged_file() const { return hosts / (hosted_agent + ".packaged"); }
    std::filesystem::path plain_file() const { return hosts / (hosted_agent + ".lock"); }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path hosts = made_folder(folder / "agents" / "hosts");
};

TEST_F(AgentHosting, RefusesBadKeysAndUnresolvedFolders) {
    AgentHostingRecord record(hosts, false);
    // One key is a character short, one has an upper-case letter and one has the right length but
    // no hex digits, so length, case and alphabet are each tried alone.
    for (const std::string& key : {std::string(63, 'a'), "A" + std::string(63, 'a'), std::string(64, 'g')}) {
        EXPECT_EQ(agent_hosting_claim(record, key).error(), "Invalid agent") << key;
    }
    AgentHostingRecord unresolved(std::unexpected(std::string("Could not resolve local agent storage")),
                                  false);
    EXPECT_EQ(agent_hosting_claim(unresolved, hosted_agent).error(), "Could not resolve local agent storage");
    // The key is checked before the folder.
    EXPECT_EQ(agent_hosting_claim(unresolved, "x").error(), "Invalid agent");

    zuvo::testing::TemporaryFolder blocked;
    std::filesystem::create_directories(blocked.path());
    { std::ofstream(blocked / "file") << "not a folder"; }
    // The parent of this hosts folder is a regular file, so the folder cannot be made and the
    // claim gives an error, not false.
    AgentHostingRecord unmakeable(blocked / "file" / "hosts", false);
    EXPECT_EQ(agent_hosting_claim(unmakeable, hosted_agent).error(), "Could not open agent hosting");
}

TEST_F(AgentHosting, ThePlainBuildYieldsToAPackagedHostAndToAnotherPlainCopy) {
    AgentHostingRecord record(hosts, false);
    ASSERT_EQ(agent_hosting_claim(record, hosted_agent), true);
    ASSERT_EQ(agent_hosting_claim(record, hosted_agent), true);
    // Even a shared lock is refused from outside, so the claim holds the file exclusively.
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(plain_file(), HeldLock::Mode::Shared));

    {
        // The packaged build takes the hosted_agent over: the plain claim goes.
        const HeldLock packaged(packaged_file(), HeldLock::Mode::Exclusive);
        EXPECT_EQ(agent_hosting_claim(record, hosted_agent), false);
        EXPECT_TRUE(zuvo::testing::lockable_from_outside(plain_file(), HeldLock::Mode::Exclusive));
    }
    EXPECT_EQ(agent_hosting_claim(record, hosted_agent), true);
    release_app_agent(record, hosted_agent);
    // The second release finds nothing held and must do no harm.
    release_app_agent(record, hosted_agent);
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(plain_file(), HeldLock::Mode::Exclusive));

    const HeldLock other_plain_copy(plain_file(), HeldLock::Mode::Exclusive);
    EXPECT_EQ(agent_hosting_claim(record, hosted_agent), false);
}

TEST_F(AgentHosting, ThePackagedBuildPassesAProbeButNotAnotherPackagedCopy) {
    AgentHostingRecord record(hosts, true);
    {
        // A plain build's probe: this build hosts the hosted_agent and takes the lock at a later claim.
        const HeldLock probe(packaged_file(), HeldLock::Mode::Shared);
        EXPECT_EQ(agent_hosting_claim(record, hosted_agent), true);
        // A second shared lock still fits beside the probe's, so the claim above answered true
        // without holding the file exclusively.
        EXPECT_TRUE(zuvo::testing::lockable_from_outside(packaged_file(), HeldLock::Mode::Shared));
    }
    {
        const HeldLock other_packaged_copy(packaged_file(), HeldLock::Mode::Exclusive);
        EXPECT_EQ(agent_hosting_claim(record, hosted_agent), false);
    }
    // With the probe and the other copy gone, this claim takes the exclusive lock that the first
    // one went without.
    ASSERT_EQ(agent_hosting_claim(record, hosted_agent), true);
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(packaged_file(), HeldLock::Mode::Shared));
    // A plain copy holding ".lock" does not stand in the packaged build's way.
    release_app_agent(record, hosted_agent);
    const HeldLock plain_copy(plain_file(), HeldLock::Mode::Exclusive);
    EXPECT_EQ(agent_hosting_claim(record, hosted_agent), true);
}

}  // namespace
}  // namespace zuvo::app::app_agents
