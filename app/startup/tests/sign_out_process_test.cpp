// Signing out through the real program: the command stages, the next start finishes, with the
// test session's keyring and a home of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include "app/identity/identity_credential.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/sign_out_staging.hpp"
#include "app/startup/start_up_guard.hpp"
#include "app/startup/tests/folder_tree.hpp"
#include "platform/environment.hpp"
#include "platform/process_job.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/child_process.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

using Tree = std::map<std::string, std::string>;

// What one run left behind: how the process ended and the full text of its two output streams,
// read back from files after its end.
struct ProgramRun {
    platform::ExitStatus status;
    std::string output;
    std::string error;
};

// The child's end, or a kill once it has run far longer than any start should.
platform::ExitStatus wait_with_deadline(const platform::ProcessJob& job) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!job.exit_status() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The status is asked for again because the child may end between the loop's last look and the
    // deadline; only a child that is still running counts as a failure.
    if (!job.exit_status()) {
        ADD_FAILURE() << "the program did not end within 30 s";
        job.kill_group();
    }
    // Also reached after the kill, so the caller gets a status in either case; a default one
    // stands in when none can be had.
    return job.wait_for_exit().value_or(platform::ExitStatus{});
}

// With true this gives
// {"cmd":"sign_out","callback":1,"payload":{"wipe":true,"removeAgents":false}}. The callback
// number comes back in the reply. Agents are never asked to be removed, so the tests here can
// expect the agent lists to survive. The line end is left to the caller.
std::string sign_out_line(bool wipe) {
    return std::string(R"({"cmd":"sign_out","callback":1,"payload":{"wipe":)") + (wipe ? "true" : "false") +
           R"(,"removeAgents":false}})";
}

// Fixture whose runs are linked only by what they leave on disk and in the keyring. A test plays a
// sequence of program starts by passing the same home folder to run() again and again, and looks
// at the folders and entries in between.
class SignOutProcessTest : public zuvo::testing::IdentityEntryTest {
protected:
    // Fills both the current and the older service name, since a sign-out has to clear the two of
    // them. A failed ASSERT_EQ leaves only this helper, not the test that called it.
    static void save_identity_entries() {
        for (const std::string& service :
             {identity::identity_credential_service(), identity::identity_credential_older_service()}) {
            const std::string command =
                "printf 'saved' | secret-tool store --label=seeded service '" + service + "' user human";
            ASSERT_EQ(zuvo::testing::command_status(command), 0);
        }
    }
    // Joins both lookups, so "savedsaved" means that both entries are there and a single "saved"
    // that one was lost.
    static std::string saved_identity_entries() {
        std::string saved;
        for (const std::string& service :
             {identity::identity_credential_service(), identity::identity_credential_older_service()}) {
            saved += zuvo::testing::command_output("secret-tool lookup service '" + service + "' user human");
        }
        return saved;
    }

    // The program in headless mode over the given lines, killed after `kill_after` if given.
    ProgramRun run(const testing::TemporaryFolder& home, const std::vector<std::string>& lines,
                   std::optional<std::chrono::milliseconds> kill_after = std::nullopt) const {
        std::string input;
        for (const auto& line : lines) {
            input += line + "\n";
        }
        // The program reads its commands from this file and meets the end of input after the last
        // line. With no lines it meets it at once, which makes such a run a plain start that ends
        // by itself.
        put_file(home / "input", input);
        // Starts from the session's own environment and replaces only the folders, so that
        // whatever else the session provides, such as access to its keyring, still reaches the
        // program.
        platform::Environment environment = platform::current_environment();
        environment["HOME"] = home.path().string();
        environment["XDG_CONFIG_HOME"] = (home / "config").string();
        environment["XDG_DATA_HOME"] = (home / "data").string();
        environment["XDG_CACHE_HOME"] = (home / "cache").string();
        // With exec the program takes the place of the shell, so the status and the kill apply to
        // the program itself and no shell stays in between.
        const std::string shell_line = "exec '" ZUVO_BINARY_DIR "/app/zuvo' --ipc-stdio <'" +
                                       (home / "input").string() + "' >'" + (home / "output").string() +
                                       "' 2>'" + (home / "error").string() + "'";
        platform::ProcessCommand command;
        command.program = "/bin/sh";
        command.arguments = {"-c", shell_line};
        command.environment = std::move(environment);
        command.output = platform::StandardStream::NullDevice;
        auto job = platform::ProcessJob::start(command);
        EXPECT_TRUE(job);
        // The delay counts from the launch, so it covers the start of the shell and the program
        // too. A short one can strike before any command is read; a long one may find the run
        // already over.
        if (kill_after) {
            std::this_thread::sleep_for(*kill_after);
            job->kill_group();
        }
        const auto status = wait_with_deadline(*job);
        return {status, file_content(home / "output"), file_content(home / "error")};
    }

    // A device signed in with agents of both current kinds, caches, a local data folder and a
    // trash folder left over from an earlier erase.
    static void arrange_device(const testing::TemporaryFolder& home) {
        const auto user = home / "config" / application_identifier;
        put_file(user / "agents/identities.json", "[]");
        put_file(user / "agents/identities.keys.lock", "");
        put_file(user / "agents/removals/claim", "claim");
        // The two agent lists hold texts of their own, "[]" and "[registry]", so a check can tell
        // a surviving list from an emptied or rewritten one.
        put_file(user / "agent-controller/agents.json", "[registry]");
        put_file(user / "agent-controller/defaults.json", "{}");
        put_file(user / "agent-controller/controller.lock", "");
        put_file(user / "archive/events.sqlite", "events");
        put_file(user / "agent-state/key", "value");
        put_file(user / ".window-state.json", "{}");
        put_file(home / "data" / application_identifier / "spools/upload", "bytes");
        // This leftover lies beside the application's data folder, not in it. A finished erase
        // must clear it as well, or the data folder would not end up empty.
        put_file(home / "data" / (std::string(application_identifier) + ".sign-out-trash") / "old", "old");
    }

    static std::filesystem::path user_folder(const testing::TemporaryFolder& home) {
        return home / "config" / application_identifier;
    }
    // The marker sits next to the user folder, not inside it, so comparing the user folder's tree
    // says nothing about it; tests check it separately.
    static std::filesystem::path marker(const testing::TemporaryFolder& home) {
        return home / "config" / sign_out_marker_name(application_identifier);
    }
    // Written out in full, so a change to the name the program uses makes these tests fail instead
    // of moving both sides together.
    static std::filesystem::path finished(const testing::TemporaryFolder& home) {
        return home / "config/.com.zuvo.app.desktop.identity-store.sign-outs-finished";
    }

    // What is left of the user folder after an erase that keeps agents: the two lists and the
    // defaults, with "/" standing for a folder. The lock files, the removal claim, the archive,
    // the agent state and the window state must all be gone.
    const Tree kept = {
        {"agents", "/"},
        {"agents/identities.json", "[]"},
        {"agent-controller", "/"},
        {"agent-controller/agents.json", "[registry]"},
        {"agent-controller/defaults.json", "{}"},
    };
    // The last line on standard error when a start cannot finish a staged sign-out; the failed
    // step is reported before it.
    const std::string retry_lines = "zuvo: " + std::string(sign_out_retry_text) + "\n";

private:
};

// Two runs over one home show the split of work: the first only leaves the marker, and the second,
// given no command, does the erasing.
TEST_F(SignOutProcessTest, EraseIsStagedByTheCommandAndFinishedByTheNextStart) {
    const testing::TemporaryFolder home;
    arrange_device(home);
    save_identity_entries();
    // Only the data folder can be compared whole around the command, because the config folder
    // gains the marker.
    const Tree before = folder_tree(home / "data");

    const auto staged = run(home, {sign_out_line(true)});
    EXPECT_EQ(staged.status.exit_code, 0) << staged.error;
    EXPECT_EQ(staged.output, "{\"callback\":1,\"ok\":null}\n");
    EXPECT_EQ(file_content(marker(home)), R"({"wipe":true,"removeAgents":false})");
    EXPECT_EQ(folder_tree(home / "data"), before) << "the command deletes nothing itself";
    EXPECT_EQ(saved_identity_entries(), "savedsaved");

    const auto next = run(home, {});
    EXPECT_EQ(next.status.exit_code, 0) << next.error;
    EXPECT_EQ(next.error, "");
    EXPECT_EQ(folder_tree(user_folder(home)), kept);
    EXPECT_EQ(folder_tree(home / "data"), Tree{});
    EXPECT_FALSE(
        std::filesystem::exists(home / "config" / (std::string(application_identifier) + ".sign-out-trash")));
    EXPECT_FALSE(std::filesystem::exists(marker(home)));
    // The two counters have to agree once the sign-out is done: one byte in the finished file
    // stands for one sign-out, and the seen file holds that count as the text 1.
    EXPECT_EQ(file_content(finished(home)), ".");
    EXPECT_EQ(file_content(home / "config" / seen_counter_name()), "1");
    EXPECT_EQ(saved_identity_entries(), "");

    // Signed in again, the person keeps the device until the next sign-out.
    save_identity_entries();
    // No marker is left and the counters agree, so this start has nothing to finish and must leave
    // the new entries alone.
    EXPECT_EQ(run(home, {}).status.exit_code, 0);
    EXPECT_EQ(saved_identity_entries(), "savedsaved");
}

// Tries the link in three places on one home. The steps build on each other: each puts back or
// removes its link before the next begins.
TEST_F(SignOutProcessTest, ALinkWhereTheEraseWouldGoIsRefusedAndNothingOutsideIsTouched) {
    const testing::TemporaryFolder home;
    arrange_device(home);
    // Having an identities.json lets the outside folder pass for a real agents folder, so the
    // refusal has to come from the link and not from missing content.
    put_file(home / "outside/identities.json", "[]");
    put_file(home / "outside/precious", "keep me");
    const Tree outside = folder_tree(home / "outside");
    const auto user = user_folder(home);

    // Before anything is staged: the command refuses.
    std::filesystem::rename(user / "agents", home / "agents");
    std::filesystem::create_directory_symlink(home / "outside", user / "agents");
    auto refused = run(home, {sign_out_line(true)});
    // The reply holds only the general text; the path of the offending folder goes to standard
    // error.
    EXPECT_EQ(refused.output,
              "{\"callback\":1,\"err\":{\"message\":\"" + std::string(erase_through_link_text) + "\"}}\n");
    EXPECT_EQ(refused.error,
              "zuvo: sign out refused: " + (user / "agents").string() + " is a link or not a folder\n");
    EXPECT_FALSE(std::filesystem::exists(marker(home)));
    // Removing the link leaves its target alone. The real folder must then go back in place, or
    // the staging below would not start from an intact device.
    std::filesystem::remove(user / "agents");
    std::filesystem::rename(home / "agents", user / "agents");

    // Planted after staging: the next start refuses to erase and keeps the marker.
    ASSERT_EQ(run(home, {sign_out_line(true)}).output, "{\"callback\":1,\"ok\":null}\n");
    std::filesystem::remove_all(user / "agent-controller");
    std::filesystem::create_directory_symlink(home / "outside", user / "agent-controller");
    // Taken with the marker and the link in place. The refused start must leave exactly this
    // state, which is what allows the later start to finish the job.
    const Tree staged = folder_tree(home / "config");
    const auto stopped = run(home, {});
    EXPECT_EQ(stopped.status.exit_code, 1);
    EXPECT_EQ(stopped.error,
              "zuvo: sign out did not finish: check wipe folders: " + (user / "agent-controller").string() +
                  " is a link or not a folder\n" + retry_lines);
    EXPECT_EQ(folder_tree(home / "config"), staged);

    // A link deeper down is erased as a link, never followed.
    std::filesystem::remove(user / "agent-controller");
    std::filesystem::create_directory_symlink(home / "outside", user / "archive/outside");
    const auto finished_run = run(home, {});
    EXPECT_EQ(finished_run.status.exit_code, 0) << finished_run.error;
    // The agent-controller folder is missing because the test itself replaced it with a link and
    // then removed that; the identity list is all that remained for the erase to keep.
    EXPECT_EQ(folder_tree(user), (Tree{{"agents", "/"}, {"agents/identities.json", "[]"}}));
    EXPECT_EQ(folder_tree(home / "outside"), outside);
}

// Needs a program that stays up while the test interferes, so it uses a pipe for the input instead
// of run(), whose input file would end at once.
TEST_F(SignOutProcessTest, ASignOutStagedElsewhereWhileTheLocksGoBackEndsTheProgram) {
    const testing::TemporaryFolder home;
    const auto config = home / "config";
    const auto sign_in_lock = config / ".com.zuvo.app.desktop.identity-store.instance.lock";
    platform::Environment environment = platform::current_environment();
    environment["HOME"] = home.path().string();
    environment["XDG_CONFIG_HOME"] = config.string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    platform::ProcessCommand command;
    command.program = "/bin/sh";
    command.arguments = {
        "-c", "exec '" ZUVO_BINARY_DIR "/app/zuvo' --ipc-stdio 2>'" + (home / "error").string() + "'"};
    command.environment = std::move(environment);
    command.input = platform::StandardStream::Pipe;
    command.output = platform::StandardStream::NullDevice;
    auto job = platform::ProcessJob::start(command);
    ASSERT_TRUE(job);
    // Held until the end of the test: the open pipe keeps the program waiting for commands until
    // the sign-out line is sent.
    auto input = job->take_input();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Failing to get an exclusive lock from outside shows that the program holds the file.
    // Existence is checked first because nothing in this fresh home creates the file before the
    // program does.
    while (!std::filesystem::exists(sign_in_lock) ||
           zuvo::testing::lockable_from_outside(sign_in_lock, zuvo::testing::HeldLock::Mode::Exclusive)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never took its locks";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Another build, still holding the sign-in lock file, staged a sign-out of its own.
    const zuvo::testing::HeldLock other(sign_in_lock, zuvo::testing::HeldLock::Mode::Shared);
    // Written only now that the program is running: a marker present at its start would have been
    // finished by that start. It must also be there before the command is sent, or the program
    // would see just a busy lock.
    put_file(marker(home), R"({"wipe":false,"removeAgents":false})");
    const std::string line = sign_out_line(false) + "\n";
    ASSERT_TRUE(zuvo::testing::write_all(input.get(), line));

    // The shared lock held here keeps the program from getting the file to itself. On giving up it
    // finds the foreign marker, so it ends with status 1 instead of carrying on, and leaves that
    // marker as it was.
    EXPECT_EQ(wait_with_deadline(*job).exit_code, 1);
    EXPECT_EQ(file_content(home / "error"), "zuvo: " + std::string(sign_out_quit_text) + "\n");
    EXPECT_EQ(file_content(marker(home)), R"({"wipe":false,"removeAgents":false})");
}

// Killed anywhere while signing out or while finishing, the program always comes back to a
// finished sign-out or to no sign-out at all, and the agent lists survive either way. Every other
// attempt lets the command finish staging, so that the kills also land in the finishing.
TEST_F(SignOutProcessTest, KilledAtRandomPointsItNeverLosesTheAgentLists) {
    // Each execution draws new delays, so the failure messages carry the attempt and both delays.
    // Both bounds of the ranges can be drawn: 0 to 120 ms for staging and 0 to 60 ms for
    // finishing.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> staging_delay(0, 120);
    std::uniform_int_distribution<int> finishing_delay(0, 60);
    // The closing lines with which a run may stop on its own with status 1. They are matched
    // against the end of standard error, since details may come before them.
    const std::vector<std::string> part_texts = {
        std::string(sign_out_retry_text), std::string(signing_out_elsewhere_text),
        std::string(sign_in_still_open_text), std::string(window_still_open_text)};
    for (int attempt = 0; attempt < 20; ++attempt) {
        const testing::TemporaryFolder home;
        arrange_device(home);
        const auto user = user_folder(home);
        const auto trash = home / "config" / (std::string(application_identifier) + ".sign-out-trash");
        // The lists may be in the user folder or, in the middle of an erase, in the trash folder,
        // but both must be in the same one. One list in each place counts as a loss, and so does a
        // list with changed content.
        auto agent_lists_survive = [&] {
            for (const auto& folder : {user, trash}) {
                if (file_content(folder / "agents/identities.json") == "[]" &&
                    file_content(folder / "agent-controller/agents.json") == "[registry]") {
                    return true;
                }
            }
            return false;
        };
        // Attempts 0, 2, 4 and so on leave the first run alone, so the marker is in place when the
        // second run is killed.
        const bool staging_completes = attempt % 2 == 0;
        const auto first = staging_completes
                               ? std::nullopt
                               : std::optional(std::chrono::milliseconds(staging_delay(random)));
        const auto second = std::chrono::milliseconds(finishing_delay(random));
        const std::string context = "attempt " + std::to_string(attempt) + ", killed after " +
                                    (first ? std::to_string(first->count()) : "no") + " and " +
                                    std::to_string(second.count()) + " ms";

        // The second delay is wrapped in an optional because a braced list needs elements of one
        // type, and the first delay may be absent.
        for (const auto& [lines, delay] : {std::pair{std::vector{sign_out_line(true)}, first},
                                           std::pair{std::vector<std::string>{}, std::optional(second)}}) {
            const auto ended = run(home, lines, delay);
            EXPECT_TRUE(agent_lists_survive()) << context;
            // Status 1 means that the run stopped by itself, which is fine only with a known
            // closing line. Runs ended by the kill are judged by the agent lists alone.
            if (ended.status.exit_code == 1) {
                const bool known = std::ranges::any_of(part_texts, [&](const std::string& text) {
                    return ended.error.ends_with("zuvo: " + text + "\n");
                });
                EXPECT_TRUE(known) << context << ": " << ended.error;
            }
        }

        // This run is not killed, so it has to clear up whatever the two before it left, with no
        // marker or trash remaining.
        const auto last = run(home, {});
        ASSERT_EQ(last.status.exit_code, 0) << context << ": " << last.error;
        EXPECT_FALSE(std::filesystem::exists(marker(home))) << context;
        EXPECT_FALSE(std::filesystem::exists(trash)) << context;
        // The finished counter tells which of the two outcomes happened. A completed staging must
        // lead to a finished sign-out, while a killed one may go either way, depending on whether
        // the marker was already in place.
        const bool signed_out = std::filesystem::exists(finished(home));
        EXPECT_TRUE(signed_out || !staging_completes) << context;
        if (signed_out) {
            EXPECT_EQ(folder_tree(user), kept) << context;
            EXPECT_FALSE(std::filesystem::exists(home / "data" / application_identifier)) << context;
        } else {
            // Without a sign-out the device must still be whole; the archive stands for the data
            // that an erase would have taken.
            EXPECT_EQ(file_content(user / "archive/events.sqlite"), "events") << context;
        }
        EXPECT_TRUE(agent_lists_survive()) << context;
    }
}

}  // namespace
}  // namespace zuvo::app::startup
