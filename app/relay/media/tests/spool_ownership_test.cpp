/*
 * Exercises `sweep_orphan_spools`, which creates the spool root, deletes folders left by copies
 * that no longer run, and returns a fresh instance folder together with its lock. A lock on the
 * root's "ownership" file makes sweeps take turns, while a lock on the same file name inside an
 * instance folder marks that folder as in use. The tests hold such locks in place of other copies,
 * or probe them from outside. The returned object owns both folder and lock, so its lifetime
 * decides when the folder goes.
 */
#include "app/relay/media/spool_ownership.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/process_job.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;
using testing::HeldLock;
using testing::lockable_from_outside;

// The mask keeps the read, write and execute bits of owner, group and others, and drops special
// bits such as setgid, which would upset the comparison with `owner_all`.
std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

TEST(SpoolOwnership, CreatesTheRootAndALockedPrivateInstanceFolderThatGoesWithIt) {
    testing::TemporaryFolder folder;
    const auto root = folder / "cache" / "app" / "upload-spools";
    std::filesystem::path instance;
    {
        // None of the parent folders exist yet, so the sweep has to create the whole path. The
        // inner scope ends the ownership before the checks that follow it.
        auto ownership = sweep_orphan_spools(root);
        ASSERT_TRUE(ownership.has_value()) << ownership.error().message();
        instance = ownership->folder.path();
        EXPECT_EQ(instance.parent_path(), root);
        const std::string name = instance.filename().string();
        // "upload-" has 7 characters, which leaves 6 for the part that tells instances apart.
        ASSERT_EQ(name.size(), 13u);
        EXPECT_TRUE(name.starts_with("upload-"));
        EXPECT_EQ(mode_of(root), std::filesystem::perms::owner_all);
        EXPECT_EQ(mode_of(instance), std::filesystem::perms::owner_all);
        // Live: another process cannot take the instance lock, while the root lock is free again.
        EXPECT_FALSE(lockable_from_outside(instance / "ownership", HeldLock::Mode::Exclusive));
        EXPECT_TRUE(lockable_from_outside(root / "ownership", HeldLock::Mode::Exclusive));
    }
    EXPECT_FALSE(std::filesystem::exists(instance));
    EXPECT_TRUE(std::filesystem::exists(root));
}

TEST(SpoolOwnership, TheSweepDeletesOnlyUnheldUploadFoldersAndNeverFollowsLinks) {
    testing::TemporaryFolder folder;
    const auto root = folder / "upload-spools";
    const auto outside = folder / "outside";
    // Each entry differs in one respect: no lock file, a held lock, a free lock, or a name without
    // the hyphen. A plain file and a link with matching names are added below.
    for (const auto& made : {root / "upload-noLock", root / "upload-locked", root / "upload-free",
                             root / "uploadXYZ", outside}) {
        std::filesystem::create_directories(made);
    }
    testing::write_file(root / "upload-noLock" / "source", "left behind");
    testing::write_file(root / "upload-locked" / "ownership", "");
    testing::write_file(root / "upload-free" / "ownership", "");
    testing::write_file(root / "upload-file", "a plain file");
    std::filesystem::create_directory_symlink(outside, root / "upload-link");
    testing::write_file(outside / "kept", "outside the root");
    // Plays a running copy that owns "upload-locked"; it must be held before the sweep starts.
    HeldLock running_copy(root / "upload-locked" / "ownership", HeldLock::Mode::Exclusive);

    auto ownership = sweep_orphan_spools(root);
    ASSERT_TRUE(ownership.has_value());
    EXPECT_FALSE(std::filesystem::exists(root / "upload-noLock"));
    EXPECT_FALSE(std::filesystem::exists(root / "upload-free"));
    EXPECT_TRUE(std::filesystem::exists(root / "upload-locked" / "ownership"));
    EXPECT_TRUE(std::filesystem::exists(root / "upload-file"));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "upload-link"));
    EXPECT_EQ(testing::read_file(outside / "kept"), "outside the root");
    EXPECT_TRUE(std::filesystem::exists(root / "uploadXYZ"));

    // Once that copy is gone, the next sweep takes its folder too, and leaves this one's.
    running_copy.release();
    auto next = sweep_orphan_spools(root);
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(std::filesystem::exists(root / "upload-locked"));
    // `ownership` is still alive and holds its lock, so the second sweep has to treat its folder
    // as in use.
    EXPECT_TRUE(std::filesystem::exists(ownership->folder.path() / "ownership"));
}

TEST(SpoolOwnership, ASweepWaitsWhileAnotherCopyHoldsTheRootLock) {
    testing::TemporaryFolder folder;
    const auto root = folder / "upload-spools";
    std::filesystem::create_directories(root);
    HeldLock sweeping(root / "ownership", HeldLock::Mode::Exclusive);
    std::atomic<bool> done = false;
    // The optional starts empty because there is no result before the thread has run. The thread
    // fills it, and the test reads it only after `join`.
    std::optional<std::expected<SpoolOwnership, std::error_code>> result;
    std::thread waiting([&] {
        result.emplace(sweep_orphan_spools(root));
        done = true;
    });
    // A sweep of an empty root that did not wait for the lock would be expected to finish well
    // within this time.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done);
    // The lock must be released before `join`, as the waiting thread cannot finish while it is
    // held.
    sweeping.release();
    waiting.join();
    ASSERT_TRUE(result && result->has_value());
}

TEST(SpoolOwnership, AChildProgramDoesNotKeepTheInstanceLock) {
    testing::TemporaryFolder folder;
    auto ownership = sweep_orphan_spools(folder / "upload-spools");
    ASSERT_TRUE(ownership.has_value());
    const auto lock_file = ownership->folder.path() / "ownership";
    // The child is started after the lock was taken, so a lock descriptor that it inherited could
    // keep the file locked for as long as it runs. Thirty seconds outlast the checks.
    platform::ProcessCommand command{.program = "sleep",
                                     .arguments = {"30"},
                                     .working_folder = std::nullopt,
                                     .environment = {{"PATH", "/usr/bin:/bin"}}};
    auto child = platform::ProcessJob::start(command);
    ASSERT_TRUE(child.has_value());
    EXPECT_FALSE(lockable_from_outside(lock_file, HeldLock::Mode::Exclusive));
    // Releasing this process's lock frees the file although the child still runs.
    { platform::LockFile closing = std::move(ownership->lock); }
    // The child must still be running here, or the free lock on the next line would prove nothing
    // about inheritance.
    EXPECT_FALSE(child->exit_status().has_value());
    EXPECT_TRUE(lockable_from_outside(lock_file, HeldLock::Mode::Exclusive));
}

}  // namespace
}  // namespace zuvo::app::relay::media
