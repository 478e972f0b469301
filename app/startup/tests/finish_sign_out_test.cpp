#include "app/startup/finish_sign_out.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/startup/agent_ownership.hpp"
#include "app/startup/start_up_guard.hpp"
#include "app/startup/tests/folder_tree.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

using Tree = std::map<std::string, std::string>;

// Records which agent lists it was asked about; fails when told to.
class RecordingAgentKeys final : public AgentKeyRemover {
public:
    // Both kinds of removal go through record(), so one list shows the order across them.
    std::expected<void, std::string> remove_registered_agent_keys(
        const std::filesystem::path& folder) override {
        return record(folder);
    }
    std::expected<void, std::string> remove_legacy_agent_keys(const std::filesystem::path& list) override {
        return record(list);
    }

    // Paths in the order of the calls, including calls that were answered with a failure.
    std::vector<std::filesystem::path> asked;
    // While set, every call fails with this text, until a test resets it.
    std::optional<std::string> failure;

private:
    std::expected<void, std::string> record(const std::filesystem::path& path) {
        asked.push_back(path);
        if (failure) {
            return std::unexpected(*failure);
        }
        return {};
    }
};

class FinishSignOutTest : public ::testing::Test {
protected:
    FinishSignOutTest()
        : locations(*resolve_storage_locations(application_identifier,
                                               {.roaming = home / "config", .local = home / "data"})),
          user(locations.user_data_folder),
          local(locations.local_data_folders.at(0)) {
        // The result is read when the call happens, so a test can set erase_result after the
        // fixture is built.
        services.erase_identity_credentials = [this]() -> std::expected<void, std::string> {
            ++erase_calls;
            return erase_result;
        };
        services.agent_keys = agent_keys;
        // The tests pass the choices to finish_sign_out directly, so the marker's text need not be
        // a real record of them.
        put_file(locations.sign_out_marker, "staged");
    }

    // A device with agents of every kind, caches and a local data folder.
    void arrange_device() {
        put_file(user / "agents/identities.json", "[agent one]");
        put_file(user / "agents/memberships.json", "[memberships]");
        // The lock files and the removals folder are not on the kept list, so an erase has to drop
        // them although they lie in agent folders.
        put_file(user / "agents/identities.lock", "");
        put_file(user / "agents/removals/claim", "claim");
        put_file(user / "agents2/identities.json", "[agent two]");
        // The kept list names memberships.json for "agents" but not for "agents2", so this file
        // must disappear.
        put_file(user / "agents2/memberships.json", "[not kept here]");
        put_file(user / "agent-controller/agents.json", "[registry]");
        put_file(user / "agent-controller/defaults.json", "{}");
        put_file(user / "agent-controller/controller.lock", "");
        put_file(user / "archive/events.sqlite", "events");
        put_file(user / ".window-state.json", "{}");
        put_file(local / "spools/upload", "bytes");
        put_file(home / "outside/precious", "keep me");
        // A link from inside the erased folder to a folder outside it. Deleting through the link
        // would destroy "precious"; only the link itself may go.
        std::filesystem::create_directory_symlink(home / "outside", user / "archive/outside-link");
    }

    // Captures standard error around the single call and stores it in diagnostics, replacing the
    // text of the call before. The captured text is kept apart from the returned error because the
    // two carry different messages.
    std::expected<void, std::string> finish(const Choices& choices) {
        ::testing::internal::CaptureStderr();
        auto result = finish_sign_out(choices, locations, locations.sign_out_marker,
                                      locations.finished_counter, services);
        diagnostics = ::testing::internal::GetCapturedStderr();
        return result;
    }

    // Covers the whole temporary home, so a changed marker, counter or outside file shows up as
    // well as one in the data folders.
    Tree everything() const { return folder_tree(home.path()); }

    // The same five files as in kept_agent_storage(), with the folders that hold them; "/" marks a
    // folder. A change to that table needs a change here.
    const Tree kept_after_erase = {
        {"agents", "/"},
        {"agents/identities.json", "[agent one]"},
        {"agents/memberships.json", "[memberships]"},
        {"agents2", "/"},
        {"agents2/identities.json", "[agent two]"},
        {"agent-controller", "/"},
        {"agent-controller/agents.json", "[registry]"},
        {"agent-controller/defaults.json", "{}"},
    };

    // The order of these members matters, as they are initialised in it: locations is computed
    // from home, then user and local are copied out of locations.
    testing::TemporaryFolder home;
    StorageLocations locations;
    std::filesystem::path user;
    std::filesystem::path local;
    SignOutServices services;
    std::shared_ptr<RecordingAgentKeys> agent_keys = std::make_shared<RecordingAgentKeys>();
    // Success unless a test puts an error here.
    std::expected<void, std::string> erase_result;
    int erase_calls = 0;
    std::string diagnostics;
};

// The keep-agents erase: listed files stay, all else in the user data folder goes, and the agents'
// keys are not asked for.
TEST_F(FinishSignOutTest, EraseKeepsOnlyTheAgentListsAndNeverFollowsALink) {
    arrange_device();
    const auto finished = finish({.wipe = true, .remove_agents = false});
    ASSERT_TRUE(finished) << finished.error() << diagnostics;
    EXPECT_EQ(diagnostics, "");
    EXPECT_EQ(folder_tree(user), kept_after_erase);
    // The folder that holds the erased data for a while must not outlive a finished sign-out.
    EXPECT_FALSE(std::filesystem::exists(sign_out_trash_path(user)));
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_EQ(file_content(home / "outside/precious"), "keep me");
    EXPECT_EQ(erase_calls, 1);
    EXPECT_TRUE(agent_keys->asked.empty());
    EXPECT_EQ(file_content(locations.finished_counter), ".");
    EXPECT_FALSE(std::filesystem::exists(locations.sign_out_marker));
}

// With the agents included nothing is kept, so the user data folder itself goes too.
TEST_F(FinishSignOutTest, EraseWithAgentsRemovesTheirKeysAndEveryDataFolder) {
    arrange_device();
    const auto finished = finish({.wipe = true, .remove_agents = true});
    ASSERT_TRUE(finished) << finished.error() << diagnostics;
    // The controller's registry comes first, then the two lists. They are asked for while their
    // files still exist, since the erase removes them.
    EXPECT_EQ(agent_keys->asked,
              (std::vector<std::filesystem::path>{user / "agent-controller", user / "agents/identities.json",
                                                  user / "agents2/identities.json"}));
    EXPECT_FALSE(std::filesystem::exists(user));
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_EQ(file_content(home / "outside/precious"), "keep me");
    EXPECT_EQ(file_content(locations.finished_counter), ".");
}

TEST_F(FinishSignOutTest, AgentRemovalWithoutAListCreatesNoAgentsFolder) {
    // Asking for the list of an "agents2" that was never there must not create it, or the next
    // start finds two agent folders.
    put_file(user / "agents/identities.json", "[agent one]");
    const auto finished = finish({.wipe = false, .remove_agents = true});
    ASSERT_TRUE(finished) << finished.error() << diagnostics;
    // No "agent-controller" or "agents2" folder was arranged, so neither is asked for.
    EXPECT_EQ(agent_keys->asked, std::vector<std::filesystem::path>{user / "agents/identities.json"});
    EXPECT_EQ(folder_tree(user), (Tree{{"agents", "/"}, {"agents/identities.json", "[agent one]"}}));
}

// The folder has only memberships.json, yet the remover is handed the path of identities.json. A
// missing identities file must not hide agents that are known only by membership.
TEST_F(FinishSignOutTest, AgentRemovalReachesJoinedAgentsWithoutAnIdentitiesFile) {
    put_file(user / "agents2/memberships.json", "[joined agent]");
    const auto finished = finish({.wipe = false, .remove_agents = true});
    ASSERT_TRUE(finished) << finished.error() << diagnostics;
    EXPECT_EQ(agent_keys->asked, std::vector<std::filesystem::path>{user / "agents2/identities.json"});
}

// Leaving the folders alone doesn't spare the credentials: they are still erased, and the sign-out
// is still counted.
TEST_F(FinishSignOutTest, SignOutWithoutEraseTouchesNoFolder) {
    arrange_device();
    const Tree before = folder_tree(home / "config/" / application_identifier);
    const auto finished = finish({.wipe = false, .remove_agents = false});
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(folder_tree(user), before);
    EXPECT_TRUE(std::filesystem::exists(local / "spools/upload"));
    EXPECT_EQ(erase_calls, 1);
    EXPECT_EQ(file_content(locations.finished_counter), ".");
    EXPECT_FALSE(std::filesystem::exists(locations.sign_out_marker));

    // A second sign-out counts once more.
    put_file(locations.sign_out_marker, "staged");
    // The counter grows by one character for each finished sign-out, so "." becomes "..".
    ASSERT_TRUE(finish({.wipe = false, .remove_agents = false}));
    EXPECT_EQ(file_content(locations.finished_counter), "..");
}

// What a crash leaves at each point of an erase; the next attempt ends in the same place.
TEST_F(FinishSignOutTest, ResumesAnEraseThatAnEarlierStartLeftHalfDone) {
    const auto trash = sign_out_trash_path(user);
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"moved aside, nothing back yet",
         [&] {
             // Everything is in the trash and the user data folder is missing. The next attempt
             // has to fetch the kept files from the trash before deleting it.
             arrange_device();
             std::filesystem::rename(user, trash);
         }},
        {"moved aside, one kept folder back",
         [&] {
             arrange_device();
             std::filesystem::rename(user, trash);
             std::filesystem::create_directories(user);
             // Only "agents" is back in place. The resumed erase must leave it there and still
             // bring back the other two kept folders.
             std::filesystem::rename(trash / "agents", user / "agents");
         }},
        {"trash deleted, folder not trimmed yet",
         [&] {
             arrange_device();
             std::filesystem::remove_all(local);
         }},
        {"local data folder already gone", [&] { arrange_device(); }},
    };
    // The cases share one fixture, so each starts by clearing the folders and staging the marker
    // again, which the case before used up.
    for (const auto& item : cases) {
        std::filesystem::remove_all(home / "config");
        std::filesystem::remove_all(home / "data");
        std::filesystem::remove_all(home / "outside");
        put_file(locations.sign_out_marker, "staged");
        item.arrange();
        const auto finished = finish({.wipe = true, .remove_agents = false});
        ASSERT_TRUE(finished) << item.name << ": " << finished.error() << diagnostics;
        EXPECT_EQ(folder_tree(user), kept_after_erase) << item.name;
        EXPECT_FALSE(std::filesystem::exists(trash)) << item.name;
        EXPECT_FALSE(std::filesystem::exists(local)) << item.name;
        EXPECT_FALSE(std::filesystem::exists(locations.sign_out_marker)) << item.name;
    }
}

// When the credential erase fails, the device must look untouched. The marker is part of the
// compared tree, so the next start can try again.
TEST_F(FinishSignOutTest, CredentialsThatCannotBeErasedPutEveryFolderBack) {
    arrange_device();
    const Tree before = everything();
    erase_result = std::unexpected(std::string("Your key is still saved in secure storage"));
    const auto finished = finish({.wipe = true, .remove_agents = false});
    ASSERT_FALSE(finished);
    // The caller gets only the general retry text; the actual reason goes to standard error.
    EXPECT_EQ(finished.error(), sign_out_retry_text);
    EXPECT_EQ(diagnostics, "zuvo: sign out did not finish: Your key is still saved in secure storage\n");
    EXPECT_EQ(everything(), before);
}

TEST_F(FinishSignOutTest, StopsBeforeAnythingChangesWhileAnAgentRunsOrAFolderIsALink) {
    // Here result is the text returned to the caller, and diagnostics is what goes to standard
    // error. The running agent has a text of its own and writes no diagnostic line.
    const struct {
        const char* name;
        std::function<void()> arrange;
        Choices choices;
        std::string result;
        std::string diagnostics;
    } cases[] = {
        {"agent still running",
         [] {},
         {.wipe = true, .remove_agents = false},
         std::string(agent_still_stopping_text),
         ""},
        {"kept agents folder is a link",
         [&] {
             // Takes the place of a real folder that arrange_device() has just filled, so the link
             // is the only thing that differs from a normal device.
             std::filesystem::remove_all(user / "agents2");
             std::filesystem::create_directory_symlink(home / "outside", user / "agents2");
         },
         {.wipe = true, .remove_agents = false},
         std::string(sign_out_retry_text),
         "zuvo: sign out did not finish: check wipe folders: " + (user / "agents2").string() +
             " is a link or not a folder\n"},
        {"local data folder is a link",
         [&] {
             std::filesystem::remove_all(local);
             std::filesystem::create_directory_symlink(home / "outside", local);
         },
         {.wipe = true, .remove_agents = true},
         std::string(sign_out_retry_text),
         "zuvo: sign out did not finish: check wipe folders: " + local.string() +
             " is a link or not a folder\n"},
        {"agent keys cannot be removed",
         [&] { agent_keys->failure = "Another Zuvo app owns this agent storage"; },
         {.wipe = true, .remove_agents = true},
         std::string(sign_out_retry_text),
         "zuvo: sign out did not finish: remove agent keys: Another Zuvo app owns this agent storage\n"},
    };
    for (const auto& item : cases) {
        std::filesystem::remove_all(home / "config");
        std::filesystem::remove_all(home / "data");
        std::filesystem::remove_all(home / "outside");
        put_file(locations.sign_out_marker, "staged");
        arrange_device();
        item.arrange();
        // Declared inside the loop so that the lock is held through finish() and released before
        // the next case clears the folders.
        std::optional<zuvo::testing::HeldLock> agent;
        // Only the case that expects the running-agent text gets a held lock. An exclusive hold on
        // a file in the ownership folder is what counts as a running agent.
        if (item.result == agent_still_stopping_text) {
            put_file(locations.agent_ownership_folder / "agent.lock", "");
            agent.emplace(locations.agent_ownership_folder / "agent.lock",
                          zuvo::testing::HeldLock::Mode::Exclusive);
        }
        // Taken after the case is fully arranged, so links and the lock file belong to the
        // expected state.
        const Tree before = everything();
        const auto finished = finish(item.choices);
        ASSERT_FALSE(finished) << item.name;
        EXPECT_EQ(finished.error(), item.result) << item.name;
        EXPECT_EQ(diagnostics, item.diagnostics) << item.name;
        EXPECT_EQ(everything(), before) << item.name;
        // The count is never reset between cases, so 0 also means that no earlier case reached the
        // credentials.
        EXPECT_EQ(erase_calls, 0) << item.name;
        // Stops a failure set by one case from reaching the next, whatever order the cases are in.
        agent_keys->failure.reset();
    }
}

}  // namespace
}  // namespace zuvo::app::startup
