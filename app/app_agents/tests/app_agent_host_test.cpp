#include "app/app_agents/app_agent_host.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "testing/child_process.hpp"

namespace zuvo::app::app_agents {
namespace {

// The agent controller as the host sees it: records what it was asked and answers as told.
class FakeController final : public AgentControllerServices {
public:
    std::expected<void, std::string> refresh_app_agents(
        const std::filesystem::path& agent_storage_file) override {
        refreshed.push_back(agent_storage_file);
        return refresh_answer;
    }
    std::shared_ptr<AgentSecretStore> new_os_secret_store() override {
        ++stores_made;
        // The store's type belongs to the controller; only the handle's identity matters here.
        return std::shared_ptr<AgentSecretStore>(store_owner, nullptr);
    }

    std::expected<void, std::string> refresh_answer;
    std::vector<std::filesystem::path> refreshed;
    int stores_made = 0;
    std::shared_ptr<int> store_owner = std::make_shared<int>(0);
};

bool same_owner(const std::shared_ptr<AgentSecretStore>& store, const std::shared_ptr<int>& owner) {
    return !store.owner_before(owner) && !owner.owner_before(store);
}

std::string hosts_folder_of(const AppAgentHost& host) {
    const auto& folder = host.hosting()->hosts_folder();
    return folder ? folder->string() : "text: " + folder.error();
}

TEST(AppAgentHost, UpgradesTheSavedMembershipsAndPlacesTheHostsFolder) {
    const AgentControllerInput input{"/data/agent-controller/agents.json", "/config", false};
    struct Case {
        const char* name;
        std::expected<std::filesystem::path, std::string> storage_file;
        std::expected<void, std::string> refresh_answer;
        std::vector<std::filesystem::path> refreshed;
        std::string hosts_folder;
        std::string warnings;
    };
    const Case cases[] = {
        {"a storage file",
         "/data/agents2/identities.json",
         {},
         {"/data/agents2/identities.json"},
         "/data/agents2/hosts",
         ""},
        {"a failed upgrade",
         "/data/agents2/identities.json",
         std::unexpected(std::string("Could not lock agent identities")),
         {"/data/agents2/identities.json"},
         "/data/agents2/hosts",
         "Saved agent identities were not upgraded: Could not lock agent identities\n"},
        {"a file without a folder",
         "identities.json",
         {},
         {"identities.json"},
         "text: Invalid agent storage",
         ""},
        {"an unresolved folder",
         std::unexpected(std::string("Could not resolve local agent storage")),
         {},
         {},
         "text: Could not resolve local agent storage",
         ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        FakeController controller;
        controller.refresh_answer = entry.refresh_answer;
        std::ostringstream warnings;
        const AppAgentHost host =
            upgrade_saved_agent_identities(entry.storage_file, input, true, controller, warnings);
        EXPECT_EQ(controller.refreshed, entry.refreshed);
        EXPECT_EQ(warnings.str(), entry.warnings);
        EXPECT_EQ(hosts_folder_of(host), entry.hosts_folder);
        EXPECT_EQ(host.agent_storage_file(), entry.storage_file);
        EXPECT_EQ(host.controller_input()->agents_file, input.agents_file);
        EXPECT_TRUE(host.hosting()->no_legacy());
        EXPECT_EQ(controller.stores_made, 1);
        EXPECT_TRUE(same_owner(host.secret_store(), controller.store_owner));
        EXPECT_TRUE(host.removal_holds()->empty());
        EXPECT_EQ(host.removal_holds()->generation(), 0u);
    }
}

// A hold whose claim is the read end of a fresh pipe (the write end is closed at once).
std::pair<RemovalHold, int> hold_for(std::string community) {
    const int read_end = zuvo::testing::pipe_read_end_without_writer();
    EXPECT_GE(read_end, 0);
    return {RemovalHold{{std::move(community)}, platform::FileDescriptor(read_end)}, read_end};
}

TEST(AppAgentHost, PageLoadsDropEveryRemovalHoldAndOutdateHoldsInFlight) {
    FakeController controller;
    std::ostringstream warnings;
    const AppAgentHost host = upgrade_saved_agent_identities(std::unexpected(std::string("no storage")),
                                                             std::unexpected(std::string("no controller")),
                                                             false, controller, warnings);
    RemovalHoldTable& holds = *host.removal_holds();

    // Loads with nothing held still move the generation on.
    app_agent_host_release_all(host);
    app_agent_host_release_all(host);
    EXPECT_EQ(holds.generation(), 2u);
    EXPECT_TRUE(holds.empty());

    auto [first, first_claim] = hold_for("wss://one.example");
    ASSERT_TRUE(holds.record("agent-a", std::move(first), holds.generation()));
    auto [second, second_claim] = hold_for("wss://two.example");
    ASSERT_TRUE(holds.record("agent-b", std::move(second), holds.generation()));
    // A newer hold of the same agent replaces the older one and closes its claim.
    auto [replacement, replacement_claim] = hold_for("wss://three.example");
    ASSERT_TRUE(holds.record("agent-a", std::move(replacement), holds.generation()));
    EXPECT_FALSE(zuvo::testing::descriptor_is_open(first_claim));
    EXPECT_TRUE(zuvo::testing::descriptor_is_open(second_claim) &&
                zuvo::testing::descriptor_is_open(replacement_claim));

    // A hold begun before a load cannot land after it; its claim is not kept.
    const std::uint64_t seen = holds.generation();
    app_agent_host_release_all(host);
    EXPECT_TRUE(holds.empty());
    EXPECT_FALSE(zuvo::testing::descriptor_is_open(second_claim) ||
                 zuvo::testing::descriptor_is_open(replacement_claim));
    auto [late, late_claim] = hold_for("wss://one.example");
    EXPECT_EQ(holds.record("agent-c", std::move(late), seen).error(),
              "The app reloaded while it was being removed");
    EXPECT_FALSE(zuvo::testing::descriptor_is_open(late_claim));
    EXPECT_TRUE(holds.empty());
    EXPECT_EQ(holds.generation(), 3u);
}

TEST(AppAgentHost, OnlyTheNoLegacyIdentifierMarksTheBuild) {
    const std::pair<const char*, bool> cases[] = {
        {"com.zuvo.app.desktop.no-legacy", true}, {"com.zuvo.app.desktop", false},
        {"com.zuvo.app.desktop.dev", false},      {"com.zuvo.app.desktop.no-legacy.x", false},
        {"org.other.app.no-legacy", false},       {"com.zuvo.app.desktopXno-legacy", false},
    };
    for (const auto& [identifier, no_legacy] : cases) {
        EXPECT_EQ(is_no_legacy_build(identifier), no_legacy) << identifier;
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
