// The real program, started with an isolated home, against other processes holding its locks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "app/startup/storage_locations.hpp"
#include "testing/child_process.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::startup {
namespace {

using zuvo::testing::read_file;

using Mode = zuvo::testing::HeldLock::Mode;
using Variables = std::map<std::string, std::string>;

// How one run ended: the exit status and the full text of standard error, which tests compare
// exactly where they can.
struct ProgramEnd {
    int status = -1;
    std::string standard_error;
};

// Each test gets its own home and drives the built program through shell commands, so locks and
// markers meet in separate processes as they do in real use. The config folder is made up front
// because tests lock files and place markers there before the program has started.
class StartUpProcessTest : public ::testing::Test {
protected:
    StartUpProcessTest() : config(home / "config") { std::filesystem::create_directories(config); }

    // `env -i` with the given variables, then the program in headless mode.
    std::string command(const Variables& variables, std::string_view prefix = "") const {
        // Values are wrapped in single quotes for the shell, so they must not contain one
        // themselves. The prefix comes after the variables, which makes env start the prefix
        // command and that command start the program.
        std::string line = "cd '" + home.path().string() + "' && exec env -i PATH=/usr/bin:/bin";
        for (const auto& [name, value] : variables) {
            line.append(" ").append(name).append("='").append(value).append("'");
        }
        line.append(" ").append(prefix).append(" ").append(ZUVO_BINARY_DIR "/app/zuvo --ipc-stdio");
        return line;
    }

    // Each base folder points into the temporary home, so a run neither reads nor changes the real
    // user's files.
    Variables isolated() const {
        return {{"HOME", home.path().string()},
                {"XDG_CONFIG_HOME", config.string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()}};
    }

    // Runs the program to its end with no input.
    ProgramEnd run(const Variables& variables, std::string_view prefix = "") const {
        const auto error_file = home / "stderr.txt";
        // Empty input lets a headless start that succeeds end on its own instead of waiting for
        // requests. Standard error goes to a file that each run truncates, so the text returned
        // belongs to this run.
        const std::string line =
            command(variables, prefix) + " </dev/null >/dev/null 2>'" + error_file.string() + "'";
        const int status = zuvo::testing::command_status(line);
        return {status, read_file(error_file)};
    }

    std::filesystem::path lock_file(std::string_view name) const { return config / name; }

    // The order matters: config is built from home, and the paths below are built from config.
    testing::TemporaryFolder home;
    std::filesystem::path config;
    // Written out in full, so they have to match the names the program uses; otherwise a test
    // would hold a lock on a file the program does not open.
    const std::filesystem::path instance_lock = config / ".com.zuvo.app.desktop.instance.lock";
    const std::filesystem::path sign_in_lock = config / ".com.zuvo.app.desktop.identity-store.instance.lock";
    const std::filesystem::path marker =
        config / ".com.zuvo.app.desktop--com.zuvo.app.desktop.identity-store.sign-out-pending";
};

TEST_F(StartUpProcessTest, AWindowShellThatCannotBeBuiltEndsWithStatus101) {
    // The window mode with no display at all.
    std::string line = "cd '" + home.path().string() + "' && exec env -i PATH=/usr/bin:/bin";
    for (const auto& [name, value] : isolated()) {
        line.append(" ").append(name).append("='").append(value).append("'");
    }
    const auto error_file = home / "stderr.txt";
    line += " " ZUVO_BINARY_DIR "/app/zuvo </dev/null >/dev/null 2>'" + error_file.string() + "'";
    EXPECT_EQ(zuvo::testing::command_status(line), 101);
    // Only the start of the message is looked for; the cause that follows it is left open.
    EXPECT_NE(read_file(error_file).find("failed to build Zuvo Foundation: "), std::string::npos)
        << read_file(error_file);
}

TEST_F(StartUpProcessTest, SecondCopyStartsBesideTheFirstWhileBothHoldTheLocksShared) {
    // This copy has an open input and keeps running until finish(), which makes it the first of
    // two living copies.
    zuvo::testing::CommandWithInput first(command(isolated()) + " >/dev/null");
    ASSERT_TRUE(first.started());
    // The first copy holds both files shared once its guard has run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Goes on until the sign-in lock exists and neither file can be locked exclusively. Checking
    // one file alone could let the test continue between the two locks being taken.
    while (!std::filesystem::exists(sign_in_lock) ||
           zuvo::testing::lockable_from_outside(sign_in_lock, Mode::Exclusive) ||
           zuvo::testing::lockable_from_outside(instance_lock, Mode::Exclusive)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first copy never took its locks";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(instance_lock, Mode::Shared));

    const auto second = run(isolated());
    EXPECT_EQ(second.status, 0) << second.standard_error;
    EXPECT_EQ(second.standard_error, "");
    // The second copy has already ended here, so this shows that its exit did not take the first
    // copy's lock with it.
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(instance_lock, Mode::Exclusive));

    EXPECT_EQ(first.finish(), 0);
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(instance_lock, Mode::Exclusive));
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(sign_in_lock, Mode::Exclusive));
}

TEST_F(StartUpProcessTest, SignOutInAnotherProcessMakesStartUpWaitThenStop) {
    // Held exclusively for the whole run, so the program has to use up its entire wait.
    zuvo::testing::HeldLock signing_out(sign_in_lock, Mode::Exclusive);
    const auto started = std::chrono::steady_clock::now();
    const auto end = run(isolated());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.standard_error,
              "zuvo: Zuvo is signing out in another window. Open Zuvo again in a moment.\n");
    // The program waits ten seconds by itself, longer than the one second the guard's own tests
    // configure; five more are allowed for starting and ending.
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(15));
}

TEST_F(StartUpProcessTest, NativeMcpPortStopsStartUpWhateverItsValue) {
    // The empty value matters as much as the number: it is the variable's presence that stops the
    // start.
    for (const std::string value : {"", "4000"}) {
        auto variables = isolated();
        variables["ZUVO_NATIVE_MCP_PORT"] = value;
        const auto end = run(variables);
        EXPECT_EQ(end.status, 1) << value;
        EXPECT_EQ(end.standard_error,
                  "Cannot enable native MCP: native MCP needs a macOS debug build with the native-mcp build "
                  "feature.\n");
        // Works only while no earlier run in this home has succeeded, because a normal start
        // creates the file. That is why the successful run comes last.
        EXPECT_FALSE(std::filesystem::exists(instance_lock)) << "no lock before the refusal";
    }
    // Starts from a new set without the port variable, showing that the viewer variable alone does
    // not stop the program.
    auto variables = isolated();
    variables["ZUVO_DEV_VIEWER"] = "1";
    const auto end = run(variables);
    EXPECT_EQ(end.status, 0) << end.standard_error;
    EXPECT_TRUE(std::filesystem::exists(instance_lock));
}

TEST_F(StartUpProcessTest, UnreadableMarkersStopStartUpWithTheRetryText) {
    const std::string retry = "zuvo: Sign out of Zuvo didn't finish. Open Zuvo again to retry.\n";
    // Each failure prints its diagnostic first and the retry text second. In the last case the
    // unknown name closes at column 41 (14 characters for the first member with its brace, 21 for
    // the second, 6 for the quoted name), and column 42 is the colon after it.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string expected_error;
    } cases[] = {
        {"marker is a folder", [&] { std::filesystem::create_directories(marker); },
         "zuvo: instance lock: Is a directory (os error 21)\n" + retry},
        {"marker is not JSON", [&] { std::ofstream(marker) << "\x01garbage"; },
         "zuvo: sign out did not finish: expected value at line 1 column 1\n" + retry},
        {"marker has a third member",
         [&] { std::ofstream(marker) << R"({"wipe":false,"removeAgents":false,"keep":true})"; },
         "zuvo: sign out did not finish: unknown field `keep`, expected `wipe` or `removeAgents` at line 1 "
         "column 42\n" +
             retry},
    };
    for (const auto& item : cases) {
        // The marker may be a folder or a file from the previous case; remove_all clears both.
        std::filesystem::remove_all(marker);
        item.arrange();
        const auto end = run(isolated());
        EXPECT_EQ(end.status, 1) << item.name;
        EXPECT_EQ(end.standard_error, item.expected_error) << item.name;
        // The marker has to survive the failed start, or the next one would forget the unfinished
        // sign-out.
        EXPECT_TRUE(std::filesystem::exists(marker)) << item.name;
    }
}

TEST_F(StartUpProcessTest, UnresolvedUserFoldersStartWithoutAnyLock) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run as an account the account database does not know";
    }
    // No HOME, and a user id without an entry in the account database: no folder of the user
    // can be resolved, the XDG variables notwithstanding.
    auto variables = isolated();
    variables.erase("HOME");
    // setpriv changes the ids after the shell has entered the home and opened the error file, so
    // only the program itself runs as the unknown account.
    const auto end = run(variables, "setpriv --reuid=54321 --regid=54321 --clear-groups");
    EXPECT_EQ(end.status, 0) << end.standard_error;
    EXPECT_EQ(end.standard_error, "");
    // The empty folder shows that neither lock file was made, even though XDG_CONFIG_HOME pointed
    // here.
    EXPECT_TRUE(std::filesystem::is_empty(config));
}

}  // namespace
}  // namespace zuvo::app::startup
