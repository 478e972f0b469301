/*
 * Checks the lock files against other processes, since a lock that only its own process respects
 * would be of no use. The flock command plays the other side: it either holds a lock until the
 * test is done or tries for one and tells by its exit code whether it was free. The helpers are
 * started with their output on a pipe where the test has to know that the lock is taken before it
 * goes on. The tests cover creation, refusal, changes of mode, waiting and what a child process
 * inherits.
 */
#include "platform/lock_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/temporary_folder.hpp"

extern char** environ;

namespace zuvo::platform {
namespace {

// A plain posix_spawn of a helper program that leaves descriptors alone, so a test can see
// what a child would inherit without our own process runner closing anything.
pid_t spawn_plain(const std::vector<std::string>& arguments, int* output_reader = nullptr) {
    // The pointers borrow the strings of arguments, which outlive the spawn call. The list has to
    // end with a null pointer.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_ends[2] = {-1, -1};
    if (output_reader != nullptr) {
        EXPECT_EQ(::pipe(pipe_ends), 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        // The child has no use for the reading end. Its standard output is a duplicate of the
        // writing end, so what it prints reaches the test.
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    }
    // Its own process group, so a test can end the helper together with what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose number is the child's own process id, and that is why killpg
    // can be given the pid later.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its writing end; otherwise a read would wait for ever if the helper died
    // without printing. The reading end passes to the caller, who has to close it.
    if (output_reader != nullptr) {
        ::close(pipe_ends[1]);
        *output_reader = pipe_ends[0];
    }
    return pid;
}

// Waits for the child and reaps it. An end by signal gives -1, which no real exit code can equal.
int wait_for_exit_code(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// flock(1) in another process, holding the file in the given mode until the test ends.
class OtherHolder {
public:
    // The command runs without the descriptor, so once flock itself is reaped the lock is free.
    OtherHolder(const std::filesystem::path& path, LockMode mode) {
        int reader = -1;
        // The flock command starts the shell only once it has the lock, so the word "held" cannot
        // appear too early.
        m_pid = spawn_plain({"flock", "--close", mode == LockMode::Shared ? "--shared" : "--exclusive",
                             path.string(), "sh", "-c", "echo held; exec sleep 60"},
                            &reader);
        char buffer[8] = {};
        // Blocks until the five bytes of "held" and its newline have come. After that the lock is
        // certainly taken, and the test needs no sleep to be sure of it.
        EXPECT_EQ(::read(reader, buffer, 5), 5);
        ::close(reader);
    }
    // The signal goes to the group, so the sleeping command ends too. Waiting for flock afterwards
    // makes sure that the lock is free once the destructor returns.
    ~OtherHolder() {
        ::killpg(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // A copy would kill and reap the same process a second time.
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;

private:
    pid_t m_pid = -1;
};

// Whether another process could take the file exclusively right now.
bool other_process_can_lock(const std::filesystem::path& path) {
    // With --nonblock flock fails at once if the lock is held; otherwise it runs "true" and gives
    // 0. The lock taken for the trial ends with that process.
    return wait_for_exit_code(spawn_plain({"flock", "--nonblock", "--exclusive", path.string(), "true"})) ==
           0;
}

TEST(LockFile, CreatesAnEmptyPrivateFileAndNeverTruncates) {
    testing::TemporaryFolder folder;
    const auto path = folder / "instance.lock";
    {
        auto file = LockFile::open(path);
        ASSERT_TRUE(file.has_value());
    }
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    EXPECT_EQ(facts.st_size, 0);

    {
        // Puts four bytes into the file by other means; opening and locking it again below must
        // leave them there.
        std::FILE* writer = std::fopen(path.c_str(), "w");
        std::fputs("keep", writer);
        std::fclose(writer);
    }
    ASSERT_TRUE(try_lock_file(path, LockMode::Exclusive).has_value());
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

TEST(LockFile, RefusesWhatIsNotARegularFile) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "folder.lock");
    auto file = LockFile::open(folder / "folder.lock");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind, LockErrorKind::NotRegularFile);

    // The folder above the lock file is not created, so the open itself fails, which is a
    // different kind of error from a wrong file type.
    auto missing_parent = LockFile::open(folder / "missing" / "x.lock");
    ASSERT_FALSE(missing_parent.has_value());
    EXPECT_EQ(missing_parent.error().kind, LockErrorKind::OpenFailed);
}

TEST(LockFile, ReportsALockHeldByAnotherProcessAtOnce) {
    struct Case {
        LockMode other;
        LockMode ours;
        bool granted;
    };
    // Two shared locks go together; each pair with an exclusive one in it is refused.
    const Case cases[] = {
        {LockMode::Shared, LockMode::Shared, true},
        {LockMode::Shared, LockMode::Exclusive, false},
        {LockMode::Exclusive, LockMode::Shared, false},
        {LockMode::Exclusive, LockMode::Exclusive, false},
    };
    for (const auto& test_case : cases) {
        testing::TemporaryFolder folder;
        const auto path = folder / "sign-in.lock";
        OtherHolder holder(path, test_case.other);
        const auto started = std::chrono::steady_clock::now();
        auto result = try_lock_file(path, test_case.ours);
        // The other process would hold its lock for 60 seconds, so an answer within one second
        // shows that the call did not wait.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(result.has_value(), test_case.granted);
        if (!test_case.granted) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, LockErrorKind::Held);
        }
    }
}

TEST(LockFile, TwoOpensInOneProcessExcludeEachOther) {
    testing::TemporaryFolder folder;
    const auto path = folder / "entry.lock";
    auto first = try_lock_file(path, LockMode::Exclusive);
    ASSERT_TRUE(first.has_value());
    // The lock belongs to the opened file and not to the process, so a second open is refused even
    // here. With POSIX record locks, which belong to the process, it would be granted.
    auto second = try_lock_file(path, LockMode::Exclusive);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, LockErrorKind::Held);
    *first = std::move(*try_lock_file(folder / "other.lock", LockMode::Exclusive));
    // The assignment above gave first another lock and so released the one on this path, which can
    // now be taken again.
    EXPECT_TRUE(try_lock_file(path, LockMode::Exclusive).has_value());
}

TEST(LockFile, UpgradesDowngradesAndKeepsTheSharedLockWhenAnUpgradeIsRefused) {
    testing::TemporaryFolder folder;
    const auto path = folder / "instance.lock";
    auto file = try_lock_file(path, LockMode::Shared);
    ASSERT_TRUE(file.has_value());

    // Both changes of mode are made on the same object, without unlocking or opening the file
    // again.
    ASSERT_TRUE(file->try_lock(LockMode::Exclusive).has_value());
    EXPECT_EQ(file->held_mode(), LockMode::Exclusive);
    EXPECT_FALSE(other_process_can_lock(path));

    ASSERT_TRUE(file->try_lock(LockMode::Shared).has_value());
    EXPECT_EQ(file->held_mode(), LockMode::Shared);
    {
        OtherHolder reader(path, LockMode::Shared);
        // On flock, changing the mode may drop the old lock before the new one is tried, so a
        // refused upgrade could leave nothing held. The mode is checked here, and the real lock is
        // checked after the block, when the reader's own shared lock can no longer be what refuses
        // the trial.
        auto upgrade = file->try_lock(LockMode::Exclusive);
        ASSERT_FALSE(upgrade.has_value());
        EXPECT_EQ(upgrade.error().kind, LockErrorKind::Held);
        EXPECT_EQ(file->held_mode(), LockMode::Shared);
    }
    // Still shared: an exclusive taker elsewhere is refused.
    EXPECT_FALSE(other_process_can_lock(path));

    // After unlocking, the object stays usable and reports no mode; another process can take the
    // file at once.
    ASSERT_TRUE(file->unlock().has_value());
    EXPECT_EQ(file->held_mode(), std::nullopt);
    EXPECT_TRUE(other_process_can_lock(path));
}

TEST(LockFile, WaitingLockIsGrantedWhenTheOtherHolderLeaves) {
    testing::TemporaryFolder folder;
    const auto path = folder / "seen.lock";
    auto file = LockFile::open(path);
    ASSERT_TRUE(file.has_value());
    // The holder says when it has the lock, then keeps it a moment and leaves by itself.
    int reader = -1;
    // The sleep keeps flock's descriptor, so the lock lasts until it ends after 0.3 seconds. Then
    // flock passes on its exit code 0, which is checked at the end.
    const pid_t holder = spawn_plain(
        {"flock", "--exclusive", path.string(), "sh", "-c", "echo held; exec sleep 0.3"}, &reader);
    char buffer[8] = {};
    ASSERT_EQ(::read(reader, buffer, 5), 5);
    ::close(reader);
    // The file is still locked elsewhere when this is called, so it has to wait and then succeed
    // instead of reporting Held.
    ASSERT_TRUE(file->lock_waiting(LockMode::Exclusive).has_value());
    EXPECT_EQ(wait_for_exit_code(holder), 0);
}

TEST(LockFile, ASpawnedChildDoesNotInheritTheLock) {
    testing::TemporaryFolder folder;
    const auto path = folder / "instance.lock";
    pid_t child = -1;
    {
        auto file = try_lock_file(path, LockMode::Exclusive);
        ASSERT_TRUE(file.has_value());
        // The child starts while the lock is held and outlives the block, which closes the test's
        // own descriptor.
        child = spawn_plain({"sleep", "30"});
    }
    // Had the child inherited the descriptor, the lock would live on in it.
    EXPECT_TRUE(other_process_can_lock(path));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace zuvo::platform
