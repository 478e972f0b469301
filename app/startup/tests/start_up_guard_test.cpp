/*
 * Starts the guard against a throwaway home and checks which locks it holds, which error text it
 * returns and what it leaves on disk. StartUpGuardTest resolves the storage locations under that
 * home and supplies a short wait and its own sign-out callback, while guard() also collects the
 * diagnostics. ReconciliationTest builds on it: it writes the finished counter, starts an instance
 * through the guard and then compares that count with the seen counter. Locks outlive the call
 * that took them, so an instance or HeldLock has to be dropped before a step that needs the file
 * free.
 */
#include "app/startup/start_up_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "app/startup/sign_out_reconciliation.hpp"
#include "testing/file_modes.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::startup {
namespace {

using zuvo::testing::read_file;
using zuvo::testing::write_file;

using Mode = zuvo::testing::HeldLock::Mode;

class StartUpGuardTest : public ::testing::Test {
protected:
    // The result can be dereferenced because both base folders are given; with either one missing,
    // resolve_storage_locations gives nothing.
    StartUpGuardTest()
        : locations(*resolve_storage_locations(application_identifier,
                                               {.roaming = home / "config", .local = home / "data"})) {
        // A start that has to wait gives up after one second, which keeps the tests that provoke a
        // wait short.
        options.wait =
            WaitPolicy{.poll_interval = std::chrono::milliseconds(50), .limit = std::chrono::seconds(1)};
        // Records the choices, adds to the finished counter and removes the marker. Without the
        // removal, the next start would find the same sign-out still staged.
        options.finish_sign_out = [this](const Choices& choices, const StorageLocations&,
                                         const std::filesystem::path& marker,
                                         const std::filesystem::path& finished) {
            finished_choices.push_back(choices);
            // The count is the length of this file, one dot per finished sign-out. Append mode
            // creates the file if needed and keeps the earlier dots.
            std::ofstream(finished, std::ios::app) << ".";
            std::filesystem::remove(marker);
            return std::expected<void, std::string>{};
        };
    }

    // Runs the guard with standard error captured.
    std::expected<std::shared_ptr<Instance>, std::string> guard() {
        ::testing::internal::CaptureStderr();
        // The result is held until the capture is closed, so diagnostics covers this one start and
        // replaces what the previous one left.
        auto result = start_up_guard(locations, options);
        diagnostics = ::testing::internal::GetCapturedStderr();
        return result;
    }

    // Needed before a test locks a file or writes a marker ahead of the first start, because the
    // guard would otherwise be the one to make this folder.
    void create_lock_folder() {
        std::filesystem::create_directories(locations.instance_lock_file.parent_path());
    }

    // Has to come before locations, whose initializer builds its paths from home; members are
    // initialized in declaration order.
    testing::TemporaryFolder home;
    StorageLocations locations;
    StartUpGuardOptions options;
    // Stays empty when the guard stops before calling finish_sign_out, which is how the tests tell
    // a refused start from a finished sign-out.
    std::vector<Choices> finished_choices;
    std::string diagnostics;
};

TEST_F(StartUpGuardTest, HoldsBothLockFilesSharedAndLetsAnotherBuildIn) {
    auto first = guard();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(diagnostics, "");
    // A shared lock shows itself by two probes together: an exclusive request fails while a shared
    // one still succeeds.
    for (const auto& file : {locations.instance_lock_file, locations.sign_in_lock_file}) {
        EXPECT_FALSE(zuvo::testing::lockable_from_outside(file, Mode::Exclusive)) << file;
        EXPECT_TRUE(zuvo::testing::lockable_from_outside(file, Mode::Shared)) << file;
    }
    EXPECT_EQ((*first)->with_locks([](InstanceLocks& locks) { return locks.finished_count_at_start; }), 0U);
    EXPECT_FALSE((*first)->signing_out());

    auto second = guard();
    ASSERT_TRUE(second) << second.error();

    // Both instances must go before the exclusive probes below, since one remaining shared lock is
    // enough to make them fail.
    first->reset();
    second->reset();
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(locations.instance_lock_file, Mode::Exclusive));
    EXPECT_TRUE(zuvo::testing::lockable_from_outside(locations.sign_in_lock_file, Mode::Exclusive));
}

TEST_F(StartUpGuardTest, MakesTheUserDataFolderAndItsLocksPrivateUnderTheUsualUmask) {
    // With this mask, ordinary creation would give folders 0755 (0777 without 022) and files 0644,
    // so the expected 0700 and 0600 have to be asked for explicitly.
    const zuvo::testing::ScopedUmask umask(022);
    auto guarded = guard();
    ASSERT_TRUE(guarded) << guarded.error();
    // Climbs from the lock folder and stops before the temporary home, whose mode is not the
    // guard's doing. The second condition ends the climb at the root if home is not met on the
    // way.
    for (auto folder = locations.instance_lock_file.parent_path();
         folder != home.path() && folder.has_relative_path(); folder = folder.parent_path()) {
        EXPECT_EQ(zuvo::testing::permission_bits(folder), 0700u) << folder;
    }
    EXPECT_EQ(zuvo::testing::permission_bits(locations.instance_lock_file), 0600u);
    EXPECT_EQ(zuvo::testing::permission_bits(locations.sign_in_lock_file), 0600u);
}

TEST_F(StartUpGuardTest, WaitsForASignOutInAnotherProcessThenGivesUp) {
    create_lock_folder();
    // Either lock, held exclusively elsewhere, must delay the start. The holder lives inside the
    // loop body, so the first file is free again before the second is tried.
    for (const auto& file : {locations.sign_in_lock_file, locations.instance_lock_file}) {
        zuvo::testing::HeldLock held(file, Mode::Exclusive);
        const auto started = std::chrono::steady_clock::now();
        const auto result = guard();
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), signing_out_elsewhere_text);
        EXPECT_EQ(diagnostics, "");
        // The lower bound is the configured limit and shows that the guard really waited; the
        // upper one leaves two seconds of slack for a slow machine.
        EXPECT_GE(waited, std::chrono::seconds(1));
        EXPECT_LT(waited, std::chrono::seconds(3));
    }
}

TEST_F(StartUpGuardTest, StagedSignOutWaitsForOtherWindowsToQuit) {
    create_lock_folder();
    // A sign-out without erasing is blocked by a shared holder of the sign-in lock. One that
    // erases is also blocked by a holder of the instance lock, and the text tells the two
    // situations apart.
    const struct {
        std::string_view marker;
        std::filesystem::path held;
        std::string_view text;
    } cases[] = {
        {R"({"wipe":false,"removeAgents":false})", locations.sign_in_lock_file, sign_in_still_open_text},
        {R"({"wipe":true,"removeAgents":false})", locations.sign_in_lock_file, sign_in_still_open_text},
        {R"({"wipe":true,"removeAgents":false})", locations.instance_lock_file, window_still_open_text},
        // Unreadable content is taken as an erase, which needs the instance lock too.
        {"not json", locations.instance_lock_file, window_still_open_text},
    };
    for (const auto& item : cases) {
        write_file(locations.sign_out_marker, item.marker);
        zuvo::testing::HeldLock other_copy(item.held, Mode::Shared);
        const auto result = guard();
        ASSERT_FALSE(result) << item.marker;
        EXPECT_EQ(result.error(), item.text) << item.marker;
        // A blocked sign-out must stay staged and untouched, so that a later start can still
        // finish it.
        EXPECT_TRUE(finished_choices.empty());
        EXPECT_TRUE(std::filesystem::exists(locations.sign_out_marker));
    }
}

TEST_F(StartUpGuardTest, FinishesAStagedSignOutAndStartsOver) {
    create_lock_folder();
    write_file(locations.sign_out_marker, R"({"wipe":true,"removeAgents":true})");
    // Another build that is not using this sign-in does not stop a sign-out without erasing.
    auto result = guard();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(finished_choices, (std::vector<Choices>{{.wipe = true, .remove_agents = true}}));
    // The count is 1 although no counter existed beforehand, so it is taken after the callback has
    // added its dot, not before.
    EXPECT_EQ((*result)->with_locks([](InstanceLocks& locks) { return locks.finished_count_at_start; }), 1U);
    // The instance lock is still held once the sign-out is done, so the start carries on under its
    // protection.
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(locations.instance_lock_file, Mode::Exclusive));
}

TEST_F(StartUpGuardTest, MarkerThatIsNotAChoicesRecordStopsEveryStart) {
    create_lock_folder();
    // These are cut-off JSON, an unknown third member and a value that is not an object. With no
    // other copy holding a lock, the start gets as far as rejecting the content.
    for (std::string_view marker : {"{", R"({"wipe":true,"removeAgents":false,"more":true})", "[true]"}) {
        write_file(locations.sign_out_marker, marker);
        // The second start must fail like the first, which it can do only if the first left the
        // marker in place.
        for (int start = 0; start < 2; ++start) {
            const auto result = guard();
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), sign_out_retry_text);
            EXPECT_TRUE(diagnostics.starts_with("zuvo: sign out did not finish: ")) << diagnostics;
            EXPECT_EQ(read_file(locations.sign_out_marker), marker);
        }
    }
    EXPECT_TRUE(finished_choices.empty());
}

TEST_F(StartUpGuardTest, UnreadableFilesGiveTheRetryTextWithTheirDiagnostic) {
    // The returned text is the same for each cause, so only the diagnostic on standard error tells
    // them apart.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string_view diagnostic;
    } cases[] = {
        {"lock folder is a file", [&] { write_file(home / "config", ""); },
         "zuvo: could not create user data folder: "},
        {"lock file is a folder", [&] { std::filesystem::create_directories(locations.sign_in_lock_file); },
         "zuvo: could not open instance lock: "},
        {"marker is a folder", [&] { std::filesystem::create_directories(locations.sign_out_marker); },
         "zuvo: instance lock: Is a directory (os error 21)\n"},
        {"finished counter is a folder",
         [&] { std::filesystem::create_directories(locations.finished_counter); }, "zuvo: instance lock: "},
    };
    for (const auto& item : cases) {
        // Clears what the previous case arranged. The first case leaves a plain file at this path,
        // which remove_all deletes as well.
        std::filesystem::remove_all(home / "config");
        item.arrange();
        const auto result = guard();
        ASSERT_FALSE(result) << item.name;
        EXPECT_EQ(result.error(), sign_out_retry_text) << item.name;
        EXPECT_TRUE(diagnostics.starts_with(item.diagnostic)) << item.name << ": " << diagnostics;
        EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << item.name;
    }
}

TEST_F(StartUpGuardTest, MovesAgents2ToAgentsUnlessBothExist) {
    const auto agents = locations.user_data_folder / "agents";
    const auto agents2 = locations.user_data_folder / "agents2";
    std::filesystem::create_directories(agents2);
    write_file(agents2 / "identities.json", "[]");
    auto moved = guard();
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(read_file(agents / "identities.json"), "[]");
    EXPECT_FALSE(std::filesystem::exists(agents2));
    EXPECT_FALSE(zuvo::testing::lockable_from_outside(locations.instance_lock_file, Mode::Exclusive));
    // Lets go of this instance's locks, so the next call is a fresh start and not a second copy
    // beside it.
    moved->reset();

    // The live list stays where it is at the next start.
    auto again = guard();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_file(agents / "identities.json"), "[]");
    again->reset();

    // Even an empty agents2 next to a live agents folder counts as a conflict; the guard does not
    // pick one of them.
    std::filesystem::create_directories(agents2);
    const auto conflict = guard();
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error(),
              "Both agents and agents2 storage exist. Resolve the conflicting folders before reopening Zuvo; "
              "nothing was moved.");
    EXPECT_TRUE(std::filesystem::exists(agents2));

    // With agents gone the move would be possible again, so the shared lock taken next is the only
    // thing left to stop it.
    std::filesystem::remove_all(agents);
    zuvo::testing::HeldLock other_copy(locations.instance_lock_file, Mode::Shared);
    const auto busy = guard();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(),
              "Close other Zuvo copies, then reopen Zuvo to migrate agent storage. Nothing was moved.");
    EXPECT_TRUE(std::filesystem::exists(agents2));
    EXPECT_FALSE(std::filesystem::exists(agents));
}

TEST_F(StartUpGuardTest, Agents2ThatIsALinkIsNotMoved) {
    const auto agents2 = locations.user_data_folder / "agents2";
    std::filesystem::create_directories(home / "elsewhere");
    std::filesystem::create_directories(agents2.parent_path());
    // The link leads to a real folder, so a check that followed it would see nothing wrong. The
    // link itself has to be examined.
    std::filesystem::create_directory_symlink(home / "elsewhere", agents2);
    const auto refused = guard();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Could not migrate agent storage: " + agents2.string() + " is a link or not a folder");
    EXPECT_FALSE(std::filesystem::exists(locations.user_data_folder / "agents"));
}

class ReconciliationTest : public StartUpGuardTest {
protected:
    // Runs the guard and the reconciliation with `finished` sign-outs on record.
    std::expected<void, std::string> reconcile(std::size_t finished) {
        create_lock_folder();
        // One dot per sign-out, the same form the callback writes; a count of 3 is the text "...".
        write_file(locations.finished_counter, std::string(finished, '.'));
        auto instance = start_up_guard(locations, options);
        EXPECT_TRUE(instance);
        ::testing::internal::CaptureStderr();
        // Capture begins after the guard has returned, so diagnostics holds the reconciliation's
        // output alone. The instance is local and is dropped on return, which lets the next call
        // start afresh.
        auto result = reconcile_finished_sign_outs(**instance, remover);
        diagnostics = ::testing::internal::GetCapturedStderr();
        return result;
    }

    std::filesystem::path seen_counter() const {
        return locations.finished_counter.parent_path() / seen_counter_name();
    }

    int deletions = 0;
    // Counts its calls and succeeds. Tests replace it to make the deletion fail, or set it to null
    // for a start without an identity store.
    IdentityEntryRemover remover = [this] {
        ++deletions;
        return std::expected<void, std::string>{};
    };
};

TEST_F(ReconciliationTest, DeletesTheCredentialOnlyWhenTheSeenCountIsBehind) {
    // Seen "1" against 2 finished deletes once and becomes "2"; "+1\n" against 3 also deletes
    // once, not twice. A missing, malformed or overflowing count, such as 18446744073709551616 (2
    // to the 64th), deletes nothing and is replaced. "+2 " equals 2 and keeps its exact text, so
    // an equal count is not rewritten.
    const struct {
        std::optional<std::string_view> seen;
        std::size_t finished;
        int deletions;
        std::string_view seen_after;
    } cases[] = {
        {std::nullopt, 2, 0, "2"}, {"1", 2, 1, "2"},
        {"+1\n", 3, 1, "3"},       {"5", 2, 0, "2"},
        {"2", 2, 0, "2"},          {"+2 ", 2, 0, "+2 "},
        {"-1", 2, 0, "2"},         {"", 2, 0, "2"},
        {"1x", 2, 0, "2"},         {"18446744073709551616", 2, 0, "2"},
    };
    for (const auto& item : cases) {
        // Without this, the row with no seen count would read the file of an earlier row.
        std::filesystem::remove(seen_counter());
        if (item.seen) {
            write_file(seen_counter(), *item.seen);
        }
        deletions = 0;
        const auto result = reconcile(item.finished);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(deletions, item.deletions) << item.seen.value_or("(missing)");
        EXPECT_EQ(read_file(seen_counter()), item.seen_after) << item.seen.value_or("(missing)");
    }
}

TEST_F(ReconciliationTest, FailuresGiveTheRetryText) {
    create_lock_folder();
    write_file(seen_counter(), "0");
    remover = [] {
        return std::expected<void, std::string>(std::unexpected("Credential store unavailable"));
    };
    auto result = reconcile(1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), sign_out_retry_text);
    EXPECT_EQ(diagnostics, "zuvo: sign out did not finish: Credential store unavailable\n");
    // The seen count may not advance after a failed deletion, or the next start would take the
    // credential as already dealt with.
    EXPECT_EQ(read_file(seen_counter()), "0");

    std::filesystem::remove(seen_counter());
    // The remover would still fail here, but the diagnostic names the counter instead, so the
    // counter is read before the remover is called.
    std::filesystem::create_directories(seen_counter());
    result = reconcile(1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), sign_out_retry_text);
    EXPECT_EQ(diagnostics, "zuvo: sign out did not finish: " + seen_counter().string() +
                               ": Is a directory (os error 21)\n");
}

TEST_F(ReconciliationTest, WithoutAnIdentityStoreTheSeenCountStaysBehind) {
    create_lock_folder();
    write_file(seen_counter(), "0");
    // With nothing to delete from, reconciliation succeeds but leaves 0 against 1, so a later
    // start that has a store still sees the deletion as due.
    remover = nullptr;
    ASSERT_TRUE(reconcile(1));
    EXPECT_EQ(read_file(seen_counter()), "0");
}

}  // namespace
}  // namespace zuvo::app::startup
