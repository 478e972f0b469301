/*
 * Checks the host that `upgrade_saved_agent_identities` builds from a storage file, a controller
 * input and a build flag, with a fake controller giving the answers. One test walks a table of
 * storage results and compares the refresh calls, the warnings and the hosts folder. Another
 * drives the removal hold table through page loads, replacements and releases, and reads the
 * outcome from real file locks, because dropping a hold must also close its claim. The last pins
 * which build identifiers count as no-legacy.
 */
#include "app/app_agents/app_agent_host.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/lock_file.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::app_agents {
namespace {

// The agent controller as the host sees it: records what it was asked and answers as told.
class FakeController final : public AgentControllerServices {
public:
    std::expected<void, std::string> refresh_app_agents(
        const std::filesystem::path& agent_storage_file) override {
        // Recorded before the answer is given, so a refused refresh still shows up in the list.
        refreshed.push_back(agent_storage_file);
        return refresh_answer;
    }
    // The aliasing constructor returns a handle that shares ownership with `store_owner` but
    // points to null, so a test may compare its owner but must not dereference it.
    std::shared_ptr<AgentSecretStore> new_os_secret_store() override {
        ++stores_made;
        // The store's type belongs to the controller; only the handle's identity matters here.
        return std::shared_ptr<AgentSecretStore>(store_owner, nullptr);
    }

    // A default `expected<void, ...>` holds success, so a test that sets nothing gets a refresh
    // that works.
    std::expected<void, std::string> refresh_answer;
    std::vector<std::filesystem::path> refreshed;
    int stores_made = 0;
    std::shared_ptr<int> store_owner = std::make_shared<int>(0);
};

// `owner_before` orders by control block, not by the stored pointer. Neither side coming first
// means one owner; comparing `get()` would prove nothing, since the fake's handles hold null.
bool same_owner(const std::shared_ptr<AgentSecretStore>& store, const std::shared_ptr<int>& owner) {
    return !store.owner_before(owner) && !owner.owner_before(store);
}

// Folds the folder or its error into one string so a table row can state either. The "text: "
// prefix keeps an error from passing for a path.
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
    // The hosts folder sits beside the storage file: /data/agents2/identities.json gives
    // /data/agents2/hosts. A failed refresh is only warned about and the folder is still placed. A
    // bare file name is refreshed but has no folder to derive from, and an unresolved storage
    // skips the refresh and keeps its own error without a warning.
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
        // Two `expected` values are equal when both hold equal paths or both hold equal errors, so
        // this also covers the row whose storage was never resolved.
        EXPECT_EQ(host.agent_storage_file(), entry.storage_file);
        EXPECT_EQ(host.controller_input()->agents_file, input.agents_file);
        EXPECT_TRUE(host.hosting()->no_legacy());
        EXPECT_EQ(controller.stores_made, 1);
        EXPECT_TRUE(same_owner(host.secret_store(), controller.store_owner));
        EXPECT_TRUE(host.removal_holds()->empty());
        EXPECT_EQ(host.removal_holds()->generation(), 0u);
    }
}

// A hold of the agent whose claim holds an exclusive lock on a file of its own.
AppAgentRemovalHold hold_for(const zuvo::testing::TemporaryFolder& folder, const std::string& agent,
                             std::string community) {
    auto claim = platform::try_lock_file(folder / (agent + "-" + std::to_string(community.size()) + ".lock"),
                                         platform::LockMode::Exclusive);
    EXPECT_TRUE(claim);
    return AppAgentRemovalHold{agent, std::move(community), std::move(*claim)};
}

bool claim_held(const std::filesystem::path& file) {
    return !zuvo::testing::lockable_from_outside(file, zuvo::testing::HeldLock::Mode::Exclusive);
}

TEST(AppAgentHost, PageLoadsDropEveryRemovalHoldAndOutdateHoldsInFlight) {
    FakeController controller;
    std::ostringstream warnings;
    // Both the storage and the controller input are errors here, which shows that the hold table
    // works without either.
    const AppAgentHost host = upgrade_saved_agent_identities(std::unexpected(std::string("no storage")),
                                                             std::unexpected(std::string("no controller")),
                                                             false, controller, warnings);
    RemovalHoldTable& holds = *host.removal_holds();
    const zuvo::testing::TemporaryFolder folder;

    // Loads with nothing held still move the generation on.
    app_agent_host_release_all(host);
    app_agent_host_release_all(host);
    EXPECT_EQ(holds.generation(), 2u);
    EXPECT_TRUE(holds.empty());

    auto first = hold_for(folder, "agent-a", "wss://one.example");
    // Taken before the hold is moved into the table, because the path is needed later to probe the
    // lock.
    const auto first_claim = first.claim.path();
    ASSERT_TRUE(holds.record(std::move(first), holds.generation()));
    auto second = hold_for(folder, "agent-b", "wss://two.example");
    const auto second_claim = second.claim.path();
    ASSERT_TRUE(holds.record(std::move(second), holds.generation()));
    // A newer hold of the same agent replaces the older one and closes its claim.
    auto replacement = hold_for(folder, "agent-a", "wss://three.example");
    const auto replacement_claim = replacement.claim.path();
    ASSERT_TRUE(holds.record(std::move(replacement), holds.generation()));
    EXPECT_FALSE(claim_held(first_claim));
    EXPECT_TRUE(claim_held(second_claim) && claim_held(replacement_claim));

    // A release names the agent and the community, given as entered; anything else does nothing.
    holds.release("agent-b", "wss://one.example");
    holds.release("agent-a", "wss://two.example");
    EXPECT_TRUE(claim_held(second_claim) && claim_held(replacement_claim));
    holds.release("agent-b", "https://TWO.example");
    EXPECT_FALSE(claim_held(second_claim));
    // Locks the same file name as the hold just released, so it also needs that claim to be
    // closed.
    auto again = hold_for(folder, "agent-b", "wss://two.example");
    const auto again_claim = again.claim.path();
    ASSERT_TRUE(holds.record(std::move(again), holds.generation()));

    // A hold begun before a load cannot land after it; its claim is not kept.
    const std::uint64_t seen = holds.generation();
    app_agent_host_release_all(host);
    EXPECT_TRUE(holds.empty());
    EXPECT_FALSE(claim_held(again_claim) || claim_held(replacement_claim));
    auto late = hold_for(folder, "agent-c", "wss://one.example");
    const auto late_claim = late.claim.path();
    // `seen` is 2 and the load moved the generation to 3, so the hold is refused.
    EXPECT_EQ(holds.record(std::move(late), seen).error(), "The app reloaded while it was being removed");
    EXPECT_FALSE(claim_held(late_claim));
    EXPECT_TRUE(holds.empty());
    // Two loads at the start and one here make 3; recording and releasing leave the generation
    // alone.
    EXPECT_EQ(holds.generation(), 3u);
}

TEST(AppAgentHost, OnlyTheNoLegacyIdentifierMarksTheBuild) {
    // The near misses cover a missing or different suffix, text after the suffix, another prefix
    // and a separator that isn't a dot.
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
