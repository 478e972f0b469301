#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "testing/held_lock.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace {

using namespace zuvo::plugin_manager;
using zuvo::testing::ScopedEnvironmentVariable;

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
    for (const std::string value : {"1 ", "true", "0", ""}) {
        ScopedEnvironmentVariable safe("ZUVOCTL_SAFE_MODE", value);
        ScopedEnvironmentVariable profile("ZUVOCTL_PROFILE", "\xFF\xFE");
        const auto manager = plugin_manager_from_env(caller.path());
        ASSERT_TRUE(manager.has_value()) << manager.error();
        EXPECT_FALSE(manager->safe_mode) << value;
        EXPECT_EQ(manager->profile_dir, caller.path() / "profiles" / "default");
    }
    ScopedEnvironmentVariable profile("ZUVOCTL_PROFILE", "");
    EXPECT_EQ(plugin_manager_from_env(caller.path()).error(),
              "Invalid identifier (use lowercase letters, digits, dots or hyphens)");
}

class LockedProfile : public test_support::PluginProfile {};

TEST_F(LockedProfile, ChangeWaitsForAnotherProcessHoldingTheLockAndReadsItsWrite) {
    ASSERT_TRUE(lock_plugin_registry(profile_dir()).has_value());
    auto holder = std::make_unique<zuvo::testing::HeldLock>(profile_dir() / "registry.lock",
                                                            zuvo::testing::HeldLock::Mode::Exclusive);
    ASSERT_TRUE(holder->held());
    auto change =
        std::async(std::launch::async, [&] { return change_plugin(manager(), "enable", "zuvo.pi"); });
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // What the other process wrote while it held the lock is what the waiting change reads.
    records::Registry theirs;
    theirs.bundled_overrides["zuvo.todos"] = true;
    write_registry(theirs);
    holder.reset();
    const auto catalog = change.get();
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    EXPECT_EQ(registry_on_disk().bundled_overrides,
              (std::map<std::string, bool>{{"zuvo.pi", true}, {"zuvo.todos", true}}));
}

TEST_F(LockedProfile, ThreadsOfOneProcessExcludeEachOther) {
    auto first = lock_plugin_registry(profile_dir());
    ASSERT_TRUE(first.has_value());
    auto second =
        std::async(std::launch::async, [&] { return lock_plugin_registry(profile_dir()).has_value(); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    first = std::unexpected(std::string("released"));
    EXPECT_TRUE(second.get());
}

}  // namespace
