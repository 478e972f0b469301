/*
 * Exercises staging inside one process, against real lock files in a temporary folder. The fixture
 * starts an instance with start_up_guard, asks it to stage a sign-out, and probes from outside
 * which locks are held afterwards. Success leaves a marker and exclusive locks; a plain refusal
 * leaves no marker and puts the locks back to shared; a sign-out made elsewhere in the meantime
 * asks the program to quit. The tests reuse one set of locations, so markers and counters are
 * removed between cases.
 */
#include "app/startup/sign_out_staging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/startup/run_events.hpp"
#include "app/startup/start_up_guard.hpp"
#include "app/startup/tests/folder_tree.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

using Mode = zuvo::testing::HeldLock::Mode;

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because setenv may invalidate the pointer that getenv returned.
            m_old = old;
        }
        ::setenv(name, value, 1);
    }
    // Scopes nest: the inner variable is destroyed first and puts back the value that the outer
    // one had set.
    ~ScopedVariable() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(SignOutRefusal, FollowsTheEnvironmentAndTheChoices) {
    // Both variables are fixed first, so that the environment the tests run in cannot change the
    // answers.
    const ScopedVariable no_viewer("ZUVO_DEV_VIEWER", "");
    const ScopedVariable no_home("ZUVOCTL_HOME", "");
    EXPECT_EQ(sign_out_refusal(WipeChoice::Keep, AgentRemoval::Keep), std::nullopt)
        << "empty counts as unset";
    EXPECT_EQ(sign_out_refusal(WipeChoice::Wipe, AgentRemoval::Remove), std::nullopt);
    EXPECT_EQ(sign_out_refusal(WipeChoice::Keep, AgentRemoval::Remove),
              "Removing agents is part of erasing this device");
    {
        // This variable blocks erasing only: the same call that keeps the data still passes. Once
        // the viewer is set as well, its reason is the one reported.
        const ScopedVariable home("ZUVOCTL_HOME", "/tmp/plugins");
        EXPECT_EQ(sign_out_refusal(WipeChoice::Wipe, AgentRemoval::Keep),
                  "Erasing is unavailable while ZUVOCTL_HOME moves plugin storage");
        EXPECT_EQ(sign_out_refusal(WipeChoice::Keep, AgentRemoval::Keep), std::nullopt);
        const ScopedVariable viewer("ZUVO_DEV_VIEWER", "npub1");
        EXPECT_EQ(sign_out_refusal(WipeChoice::Wipe, AgentRemoval::Keep),
                  "Sign out is unavailable while the development broker supplies your identity");
    }
}

class SignOutStagingTest : public ::testing::Test {
protected:
    SignOutStagingTest()
        : locations(*resolve_storage_locations(application_identifier,
                                               {.roaming = home / "config", .local = home / "data"})) {
        options.wait = wait;
    }

    // Gives null when the start failed, so callers must assert on the result before using it.
    std::shared_ptr<Instance> start() {
        auto instance = start_up_guard(locations, options);
        EXPECT_TRUE(instance) << instance.error();
        return instance ? *instance : nullptr;
    }

    // Standard error is captured around this one call, and each call replaces the diagnostics of
    // the one before.
    std::expected<void, SignOutRefusal> stage(Instance& instance, const Choices& choices) {
        ::testing::internal::CaptureStderr();
        auto staged = stage_sign_out(&instance, locations, choices, wait);
        diagnostics = ::testing::internal::GetCapturedStderr();
        return staged;
    }

    // Which locks another process could take now: the sign-in lock file, then the instance lock file.
    std::pair<bool, bool> shared_from_outside() const {
        // Shared locks go together, so false here means that the file is held exclusively.
        return {zuvo::testing::lockable_from_outside(locations.sign_in_lock_file, Mode::Shared),
                zuvo::testing::lockable_from_outside(locations.instance_lock_file, Mode::Shared)};
    }
    std::pair<bool, bool> exclusive_from_outside() const {
        // An exclusive lock goes with no other, so false here means that the file is held at least
        // shared.
        return {zuvo::testing::lockable_from_outside(locations.sign_in_lock_file, Mode::Exclusive),
                zuvo::testing::lockable_from_outside(locations.instance_lock_file, Mode::Exclusive)};
    }

    // Must stay declared before the locations, which are built from its path; members are
    // initialized in the order of declaration.
    testing::TemporaryFolder home;
    StorageLocations locations;
    // Kept short because some tests hold a lock for the whole attempt, and that attempt has to
    // give up before it can refuse.
    WaitPolicy wait{.poll_interval = std::chrono::milliseconds(50), .limit = std::chrono::seconds(1)};
    StartUpGuardOptions options;
    std::string diagnostics;
};

TEST_F(SignOutStagingTest, WritesTheMarkerAndKeepsTheLocksTheNextStartNeeds) {
    // The pairs show what each choice needs. Signing out alone takes the sign-in lock exclusively
    // and leaves the instance lock shared, giving {false, true}; erasing takes both, giving
    // {false, false}.
    const struct {
        Choices choices;
        std::string marker;
        std::pair<bool, bool> shared_outside;
    } cases[] = {
        {{.wipe = false, .remove_agents = false}, R"({"wipe":false,"removeAgents":false})", {false, true}},
        {{.wipe = true, .remove_agents = true}, R"({"wipe":true,"removeAgents":true})", {false, false}},
    };
    for (const auto& item : cases) {
        // The marker of the previous case has to go, or the next start would act on it as a staged
        // sign-out.
        std::filesystem::remove(locations.sign_out_marker);
        auto instance = start();
        ASSERT_TRUE(instance);
        ASSERT_TRUE(stage(*instance, item.choices)) << item.marker;
        EXPECT_EQ(file_content(locations.sign_out_marker), item.marker);
        EXPECT_EQ(shared_from_outside(), item.shared_outside) << item.marker;
        EXPECT_TRUE(instance->signing_out());
        EXPECT_EQ(stage(*instance, item.choices),
                  std::unexpected(SignOutRefusal{std::string(already_signing_out_text)}));
        // Nothing but the marker is left beside it: its staging file was renamed into place.
        for (const auto& [name, content] : folder_tree(home / "config")) {
            EXPECT_EQ(name.find(".staged"), std::string::npos) << name;
        }
    }
}

TEST_F(SignOutStagingTest, AnotherWindowMakesItRefusePutTheLocksBackAndAllowALaterTry) {
    // Each case holds just the lock that its choice needs exclusively: the sign-in lock for
    // signing out, the instance lock for erasing.
    const struct {
        const char* name;
        std::filesystem::path held;
        Choices choices;
        std::string_view text;
    } cases[] = {
        {"same sign-in", locations.sign_in_lock_file, {.wipe = false}, sign_in_in_use_text},
        {"any window, erasing", locations.instance_lock_file, {.wipe = true}, windows_open_text},
    };
    for (const auto& item : cases) {
        auto instance = start();
        ASSERT_TRUE(instance);
        // An optional, so that the other window can be closed halfway through while the instance
        // lives on.
        std::optional<zuvo::testing::HeldLock> other(std::in_place, item.held, Mode::Shared);
        EXPECT_EQ(stage(*instance, item.choices), std::unexpected(SignOutRefusal{std::string(item.text)}))
            << item.name;
        EXPECT_FALSE(std::filesystem::exists(locations.sign_out_marker)) << item.name;
        EXPECT_FALSE(instance->signing_out()) << item.name;
        EXPECT_EQ(shared_from_outside(), std::make_pair(true, true)) << item.name;
        // Nobody holds either file exclusively any more, yet neither is free. For the file that
        // the other window does not hold, this can only be the instance's own shared lock.
        EXPECT_EQ(exclusive_from_outside(), std::make_pair(false, false)) << item.name;

        other.reset();
        // The same instance succeeds once the other window is gone, so a refusal must leave
        // nothing behind that blocks a second try.
        ASSERT_TRUE(stage(*instance, item.choices)) << item.name;
        std::filesystem::remove(locations.sign_out_marker);
    }
}

TEST_F(SignOutStagingTest, ALinkedFolderRefusesTheEraseAfterTheLocksAreBack) {
    put_file(home / "outside/file", "outside");
    std::filesystem::create_directories(locations.user_data_folder.parent_path());
    // The link is in place before the start, which still has to succeed: only an erase is refused
    // because of it.
    std::filesystem::create_directory_symlink(home / "outside", locations.user_data_folder);
    auto instance = start();
    ASSERT_TRUE(instance);
    EXPECT_EQ(stage(*instance, {.wipe = true}),
              std::unexpected(SignOutRefusal{std::string(erase_through_link_text)}));
    EXPECT_EQ(diagnostics, "zuvo: sign out refused: " + locations.user_data_folder.string() +
                               " is a link or not a folder\n");
    EXPECT_FALSE(std::filesystem::exists(locations.sign_out_marker));
    // The refusal must not leave the exclusive locks behind, or other windows would be shut out
    // although nothing was staged.
    EXPECT_EQ(shared_from_outside(), std::make_pair(true, true));
    EXPECT_FALSE(instance->signing_out());
    // Signing out without erasing does not look at the folders.
    EXPECT_TRUE(stage(*instance, {.wipe = false}));
}

TEST_F(SignOutStagingTest, ASignOutStagedOrFinishedElsewhereMeanwhileMakesItQuit) {
    const struct {
        const char* name;
        std::function<void()> meanwhile;
    } cases[] = {
        {"staged elsewhere",
         [&] { put_file(locations.sign_out_marker, R"({"wipe":false,"removeAgents":false})"); }},
        {"finished elsewhere", [&] { put_file(locations.finished_counter, "."); }},
    };
    for (const auto& item : cases) {
        // Traces of the previous case are removed before the start, so that the instance meets the
        // change only while it is running.
        std::filesystem::remove(locations.sign_out_marker);
        std::filesystem::remove(locations.finished_counter);
        auto instance = start();
        ASSERT_TRUE(instance);
        // Keeps the sign-in lock from becoming exclusive. Without the marker or counter added
        // next, this would be the ordinary refusal that allows a later try.
        const zuvo::testing::HeldLock other(locations.sign_in_lock_file, Mode::Shared);
        item.meanwhile();
        EXPECT_EQ(stage(*instance, {.wipe = false}),
                  std::unexpected(SignOutRefusal{std::string(sign_out_quit_text), AfterRefusal::Quit}))
            << item.name;
        // Unlike after an ordinary refusal, the instance goes on counting as signing out, since
        // the program is about to end.
        EXPECT_TRUE(instance->signing_out()) << item.name;
    }
}

TEST_F(SignOutStagingTest, WithoutAnInstanceNothingIsStaged) {
    EXPECT_EQ(stage_sign_out(nullptr, locations, {.wipe = true}, wait),
              std::unexpected(SignOutRefusal{std::string(no_local_storage_text)}));
    EXPECT_FALSE(std::filesystem::exists(locations.sign_out_marker));
}

}  // namespace
}  // namespace zuvo::app::startup
