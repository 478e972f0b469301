/*
 * Checks three things a plugin home rests on: which identifiers are valid, how environment
 * variables choose the home, profile and safe mode, and how the registry lock keeps changes apart.
 * The first two groups compare results and exact error texts. The lock tests run a second holder,
 * first a shell process and then a thread, and use a 200 ms wait that must time out as proof of
 * blocking. They then let the holder go and check that the waiter finishes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "testing/child_process.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace {

using namespace zuvo::plugin_manager;
using zuvo::testing::ScopedEnvironmentVariable;

// Lengths of 80 and 81 pin the upper limit. The rest show that an identifier starts with a
// lowercase letter, ends in a letter or digit, and has no two separators in a row, so "a.-b" fails
// although both characters are allowed.
TEST(PluginIdentifier, FollowsTheSharedRule) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"default", true},
        {"a", true},
        {"zuvo.relay-notes", true},
        {"a1.b2-c3", true},
        {std::string(80, 'a'), true},
        {std::string(81, 'a'), false},
        {"", false},
        {"Default", false},
        {"1abc", false},
        {".abc", false},
        {"abc.", false},
        {"abc-", false},
        {"a.-b", false},
        {"a..b", false},
        {"a_b", false},
        {"a b", false},
        {"caf\xC3\xA9", false},
    };
    for (const auto& each : cases) {
        const auto result = validate_plugin_identifier(each.text);
        EXPECT_EQ(result.has_value(), each.accepted) << each.text;
        if (!result) {
            EXPECT_EQ(result.error(), "Invalid identifier (use lowercase letters, digits, dots or hyphens)");
        }
    }
}

TEST(PluginManagerFromEnvironment, ReadsHomeProfileAndSafeMode) {
    zuvo::testing::TemporaryFolder caller;
    {
        ScopedEnvironmentVariable home("ZUVOCTL_HOME", "relative/home");
        EXPECT_EQ(plugin_manager_from_env(caller.path()).error(), "Plugin home must be an absolute path");
    }
    {
        // An empty home counts as set and fails as not absolute; it does not fall back to the
        // caller's folder.
        ScopedEnvironmentVariable home("ZUVOCTL_HOME", "");
        EXPECT_EQ(plugin_manager_from_env(caller.path()).error(), "Plugin home must be an absolute path");
    }
    {
        ScopedEnvironmentVariable home("ZUVOCTL_HOME", "/elsewhere");
        ScopedEnvironmentVariable profile("ZUVOCTL_PROFILE", "work");
        ScopedEnvironmentVariable safe("ZUVOCTL_SAFE_MODE", "1");
        const auto manager = plugin_manager_from_env(caller.path()).value();
        EXPECT_EQ(manager.profile_dir, std::filesystem::path("/elsewhere/profiles/work"));
        EXPECT_EQ(manager.profile, "work");
        EXPECT_TRUE(manager.safe_mode);
    }
    // Only the exact text "1" turns safe mode on, so "1 " with a trailing space leaves it off. The
    // profile bytes are not valid UTF-8 and fall back to "default". The expected path also needs
    // ZUVOCTL_HOME to be unset here.
    for (const std::string value : {"1 ", "true", "0", ""}) {
        ScopedEnvironmentVariable safe("ZUVOCTL_SAFE_MODE", value);
        ScopedEnvironmentVariable profile("ZUVOCTL_PROFILE", "\xFF\xFE");
        const auto manager = plugin_manager_from_env(caller.path());
        ASSERT_TRUE(manager.has_value()) << manager.error();
        EXPECT_FALSE(manager->safe_mode) << value;
        EXPECT_EQ(manager->profile_dir, caller.path() / "profiles" / "default");
    }
    // Unlike unreadable bytes, an empty profile is an error rather than a fallback.
    ScopedEnvironmentVariable profile("ZUVOCTL_PROFILE", "");
    EXPECT_EQ(plugin_manager_from_env(caller.path()).error(),
              "Invalid identifier (use lowercase letters, digits, dots or hyphens)");
}

class LockedProfile : public test_support::PluginProfile {};

TEST_F(LockedProfile, ChangeWaitsForAnotherProcessHoldingTheLockAndReadsItsWrite) {
    // The returned lock is a temporary that ends with this statement, so the shell can take the
    // lock later.
    ASSERT_TRUE(lock_plugin_registry(profile_dir()).has_value());
    records::Registry theirs;
    theirs.bundled_overrides["zuvo.todos"] = true;
    const auto staged = profile_dir() / "theirs.json";
    zuvo::testing::write_file(staged, records::serialize_plugin_registry(theirs).value());
    const auto held = profile_dir() / "held";
    // flock(1) takes the lock, says so, and writes its registry before it lets go.
    const auto script = "flock " + (profile_dir() / "registry.lock").string() + " sh -c 'touch " +
                        held.string() + "; sleep 0.5; cp " + staged.string() + " " +
                        (profile_dir() / "registry.json").string() + "'";
    auto other = std::async(std::launch::async, [&] { return zuvo::testing::command_status(script); });
    // Waits up to 1000 × 10 ms for the marker file, so the change below cannot start before the
    // other process holds the lock.
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(held); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(held));
    auto change =
        std::async(std::launch::async, [&] { return change_plugin(manager(), "enable", "zuvo.pi"); });
    // 200 ms fits inside the script's 500 ms sleep, so a timeout means the change is still waiting
    // for the lock.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto catalog = change.get();
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(registry_on_disk().bundled_overrides,
              (std::map<std::string, bool>{{"zuvo.pi", true}, {"zuvo.todos", true}}));
}

TEST_F(LockedProfile, ThreadsOfOneProcessExcludeEachOther) {
    auto first = lock_plugin_registry(profile_dir());
    ASSERT_TRUE(first.has_value());
    auto second =
        std::async(std::launch::async, [&] { return lock_plugin_registry(profile_dir()).has_value(); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Assigning an error destroys the lock held in the result, which lets the second thread go on.
    // Without it, second.get() would wait forever.
    first = std::unexpected(std::string("released"));
    EXPECT_TRUE(second.get());
}

}  // namespace
