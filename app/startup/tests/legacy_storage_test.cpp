/*
 * Drives the move and the copy of storage folders against real files in a temporary home. A test
 * arranges folders, then calls the fixture's move(), which resolves the locations for one
 * identifier, opens the lock file and keeps what was written to stderr. Where whole folder trees
 * are compared, an unexpected extra file fails the test as surely as a missing one. Locks held by
 * other processes stand in for open windows and running agents.
 */
#include "app/startup/legacy_storage.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "app/startup/tests/folder_tree.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

using Tree = std::map<std::string, std::string>;

class LegacyStorageMoveTest : public ::testing::Test {
protected:
    // The lock file is written first, which also creates the roaming folder. The identifier must
    // be one that resolves, since the result is dereferenced at once.
    std::expected<void, std::string> move(std::string_view identifier) {
        put_file(lock_path, "");
        const auto locations = *resolve_storage_locations(identifier, {.roaming = roaming, .local = local});
        auto lock = platform::LockFile::open(lock_path);
        EXPECT_TRUE(lock);
        ::testing::internal::CaptureStderr();
        auto moved = move_legacy_storage(locations.move_list, locations.seed_list, *lock,
                                         locations.agent_ownership_folder, wait);
        diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(lock->held_mode()) << "the lock is let go before the guard goes on";
        return moved;
    }

    // Declared first because the paths below are initialised from it, in declaration order.
    testing::TemporaryFolder home;
    std::filesystem::path roaming = home / "config";
    std::filesystem::path local = home / "data";
    std::filesystem::path lock_path = roaming / ".com.zuvo.app.desktop.instance.lock";
    // Polling every 50 ms up to one second allows about 20 tries, so a test that waits for a lock
    // ends soon.
    WaitPolicy wait{.poll_interval = std::chrono::milliseconds(50), .limit = std::chrono::seconds(1)};
    std::string diagnostics;
    const std::string older = std::string(older_identifier);
    const std::string installed = no_legacy_identifier();
    const std::string development = no_legacy_dev_identifier();
};

TEST_F(LegacyStorageMoveTest, EachBaseFolderMovesItsTrashFolderBeforeTheFolder) {
    const auto moves = legacy_move_list(installed, {.roaming = roaming, .local = local});
    ASSERT_EQ(moves.size(), 5u);
    // Moves come in pairs per base folder: indices 0 and 1 for the first, 2 and 3 for the second.
    // The fifth entry is not looked at here.
    for (std::size_t base = 0; base < 2; ++base) {
        const LegacyMove& trash = moves[2 * base];
        const LegacyMove& folder = moves[2 * base + 1];
        EXPECT_EQ(trash.source, sign_out_trash_path(folder.source));
        EXPECT_EQ(trash.target, sign_out_trash_path(folder.target));
        EXPECT_EQ(folder.source.filename(), older);
        EXPECT_EQ(folder.target.filename(), installed);
    }
    // Two pairs with the same parent would mean one base folder was listed twice.
    EXPECT_NE(moves[1].source.parent_path(), moves[3].source.parent_path());
}

TEST_F(LegacyStorageMoveTest, InstalledBuildRenamesWhatIsThereAndNothingElse) {
    put_file(local / older / "cache/file", "cached");
    put_file(local / (older + ".sign-out-trash") / "old", "trash");
    put_file(roaming / "unrelated", "x");
    // Only the local folder holds older storage; the roaming side has nothing to rename, and that
    // must not count as a failure.
    ASSERT_TRUE(move(installed)) << diagnostics;
    EXPECT_EQ(folder_tree(local), (Tree{{installed, "/"},
                                        {installed + "/cache", "/"},
                                        {installed + "/cache/file", "cached"},
                                        {installed + ".sign-out-trash", "/"},
                                        {installed + ".sign-out-trash/old", "trash"}}));
    EXPECT_EQ(file_content(roaming / "unrelated"), "x");
    EXPECT_FALSE(std::filesystem::exists(roaming / sign_out_marker_name(installed)));
}

// Only the roaming pair collides. The local folder could move on its own, yet it must stay too, so
// one collision blocks the whole list.
TEST_F(LegacyStorageMoveTest, RefusesAndMovesNothingWhenOlderAndNewStorageMeet) {
    put_file(local / older / "a", "older");
    put_file(roaming / older / "b", "older");
    put_file(roaming / installed / "c", "new");
    // move() creates this file anyway; having it in the snapshot keeps it from showing up as a
    // difference.
    put_file(lock_path, "");
    const Tree before = folder_tree(home.path());
    const auto moved = move(installed);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(),
              "Zuvo found storage from before 1.0 beside this version's:\n" + (roaming / older).string() +
                  " beside " + (roaming / installed).string() +
                  "\nMove one of each pair elsewhere, then open Zuvo again. Nothing was moved.");
    EXPECT_EQ(folder_tree(home.path()), before);
}

TEST_F(LegacyStorageMoveTest, DevelopmentBuildCopiesTheInstalledStorageWithoutArchiveOrLinks) {
    put_file(roaming / installed / "agents/identities.json", "[agents]");
    put_file(roaming / installed / "archive/events.sqlite", "big");
    put_file(roaming / installed / "nested/archive/kept", "only the top level is left out");
    put_file(local / installed / "spool", "local");
    put_file(home / "outside/secret", "secret");
    // The link leads to a folder outside the source, so following it would bring outside/secret
    // into the copy.
    std::filesystem::create_directory_symlink(home / "outside", roaming / installed / "link");
    ASSERT_TRUE(move(development)) << diagnostics;
    EXPECT_EQ(folder_tree(roaming / development),
              (Tree{{"agents", "/"},
                    {"agents/identities.json", "[agents]"},
                    {"nested", "/"},
                    {"nested/archive", "/"},
                    {"nested/archive/kept", "only the top level is left out"}}));
    EXPECT_EQ(folder_tree(local / development), (Tree{{"spool", "local"}}));
    // The link is reported but the skipped archive is not: the text must match in full.
    EXPECT_EQ(diagnostics,
              "zuvo: copy development storage: left out " + (roaming / installed / "link").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(roaming / (development + ".seeding")));
    EXPECT_EQ(file_content(roaming / installed / "archive/events.sqlite"), "big") << "the source stays";

    // Its own folder present: no second copy, whatever else is there.
    put_file(roaming / installed / "later", "not copied");
    ASSERT_TRUE(move(development));
    EXPECT_FALSE(std::filesystem::exists(roaming / development / "later"));
}

TEST_F(LegacyStorageMoveTest, RefusalsLeaveEverythingInPlace) {
    // The expected text also picks the lock to hold: the loop looks at how it starts, so rewording
    // a message can mean changing the starts_with checks too.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string identifier;
        std::string text;
    } cases[] = {
        {"installed build has a staged sign-out",
         [&] {
             put_file(roaming / installed / "file", "x");
             put_file(roaming / sign_out_marker_name(installed), "{}");
         },
         no_legacy_dev_identifier(),
         "Open the installed Zuvo to finish signing out, then open this build again. Nothing was copied."},
        {"another window keeps the instance lock", [&] { put_file(local / older / "file", "x"); },
         no_legacy_identifier(),
         "Quit every other Zuvo window, then open Zuvo again to finish moving its storage. Nothing was "
         "moved."},
        {"an agent is still stopping",
         [&] {
             put_file(local / older / "file", "x");
             put_file(roaming / "com.zuvo.app.desktop.agent-ownership/agent.lock", "");
         },
         no_legacy_identifier(),
         "An agent is still stopping. Open Zuvo again in a moment to finish moving its storage."},
    };
    for (const auto& item : cases) {
        std::filesystem::remove_all(roaming);
        std::filesystem::remove_all(local);
        std::filesystem::create_directories(roaming);
        item.arrange();
        // Removing the roaming folder took the lock file with it, and it must exist again before
        // the snapshot.
        put_file(lock_path, "");
        // HeldLock cannot be copied, so emplace builds it in place, and only for the case that
        // needs it. Both locks end with the iteration, before the next one deletes the folders.
        std::optional<zuvo::testing::HeldLock> other;
        if (item.text.starts_with("Quit")) {
            other.emplace(lock_path, zuvo::testing::HeldLock::Mode::Shared);
        }
        std::optional<zuvo::testing::HeldLock> agent;
        if (item.text.starts_with("An agent")) {
            agent.emplace(roaming / "com.zuvo.app.desktop.agent-ownership/agent.lock",
                          zuvo::testing::HeldLock::Mode::Exclusive);
        }
        const Tree before = folder_tree(home.path());
        const auto moved = move(item.identifier);
        ASSERT_FALSE(moved) << item.name;
        EXPECT_EQ(moved.error(), item.text) << item.name;
        EXPECT_EQ(folder_tree(home.path()), before) << item.name;
    }
}

TEST_F(LegacyStorageMoveTest, BuildsWithoutOlderStorageNeverTouchTheLock) {
    put_file(lock_path, "");
    // An attempt to take the lock would meet this exclusive hold. flock locks are advisory, so
    // move() can still write and open the file.
    const zuvo::testing::HeldLock other(lock_path, zuvo::testing::HeldLock::Mode::Exclusive);
    put_file(local / older / "file", "x");
    EXPECT_TRUE(move(application_identifier));
    EXPECT_TRUE(std::filesystem::exists(local / older / "file"));
}

}  // namespace
}  // namespace zuvo::app::startup
