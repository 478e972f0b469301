/*
 * Drives uploads through their spool folders on disk: an intake is begun, filled by chunks in
 * order, then taken as a completed spool whose owner keeps the folder until dropping it. Two
 * states move together, the spools with their four slots and the registry that holds the cancel
 * signals, so most tests check both the answer and the folders left behind. The expiry test runs
 * the real service on a runtime against a manual clock and waits for it to catch up before
 * looking. The last test covers the hashing of a single file.
 */
#include "app/relay/media/upload_spools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/relay/media/upload_expiry.hpp"
#include "platform/cancellation.hpp"
#include "testing/child_process.hpp"
#include "testing/manual_clock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media {
namespace {

using namespace std::chrono_literals;

// Values repeat only after 251 bytes, which divides no power of two, so a piece written at a wrong
// offset shows up in the comparison. Seed 1 gives 1, 132, 12, 143: the third is 2 * 131 + 1 = 263,
// less 251.
std::vector<std::byte> pattern_bytes(std::size_t size, unsigned seed) {
    std::vector<std::byte> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<std::byte>((index * 131 + seed) % 251);
    }
    return bytes;
}

// The size is passed explicitly because the pattern contains zero bytes, which would end a C
// string early.
std::string text_of(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Folds success into the word "ok", so one string comparison covers both outcomes and a failure
// prints the actual text.
std::string error_of(const std::expected<void, std::string>& result) {
    return result ? "ok" : result.error();
}

// Member order matters: the registry and the spools are built from the clock, and the spools from
// the folder. Destruction runs in reverse, so the fixture lets go of the spools before the
// temporary folder that contains them.
class UploadSpoolsTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    Uploads registry{clock};
    std::shared_ptr<Spools> spools = start_upload_spools(folder / "cache" / "upload-spools", clock);

    std::string begin(std::string_view id, std::uint64_t size) {
        return error_of(spools->begin_upload_intake(registry, id, size));
    }
    std::string chunk(std::string_view id, std::uint64_t offset, const std::vector<std::byte>& bytes) {
        return error_of(spools->write_upload_chunk(id, offset, bytes));
    }
    // The intake folders in the instance folder, each holding the file "source".
    std::vector<std::filesystem::path> intake_folders() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(*spools->instance_folder())) {
            // Counts directories only, since the instance folder also holds the "ownership" entry,
            // which is not an intake.
            if (entry.is_directory()) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(UploadSpoolsTest, BeginChecksTheIdThenTheSizeThenASlotThenDuplicates) {
    const std::string longest(64, 'a');
    // The last entry breaks two rules, a dot in the id and a size of 0, and must answer with the
    // id text; that fixes the order of the two tests.
    const std::vector<std::pair<std::string, std::uint64_t>> refused_ids = {
        {std::string(65, 'a'), 1}, {"", 1}, {"a_b", 1}, {"a b", 1}, {"a.b", 0}};
    for (const auto& [id, size] : refused_ids) {
        EXPECT_EQ(begin(id, size), "Invalid upload ID") << id;
    }
    EXPECT_EQ(begin("zero", 0), "File exceeds the supported upload limit");
    // One byte over the limit of 500 * 1024 * 1024 = 524,288,000, which the begin of the longest
    // id below still accepts.
    EXPECT_EQ(begin("too-big", 524'288'001), "File exceeds the supported upload limit");
    EXPECT_TRUE(intake_folders().empty());

    EXPECT_EQ(begin(longest, 524'288'000), "ok");
    EXPECT_EQ(begin("second", 10), "ok");
    EXPECT_EQ(begin("second", 10), "Upload is already in progress");
    EXPECT_EQ(begin("third", 10), "ok");
    // The fourth slot. It is free only because the refused duplicate of "second" gave back the
    // slot it had been granted before the duplicate test.
    EXPECT_EQ(begin("fourth", 10), "ok");
    // The slot test comes before the duplicate test.
    EXPECT_EQ(begin("fifth", 10), "Uploads are busy");
    EXPECT_EQ(begin("second", 10), "Uploads are busy");
    EXPECT_EQ(intake_folders().size(), 4u);

    // Cancelling removes the folder and frees the slot, so the begin that was just refused now
    // succeeds.
    spools->cancel_upload(registry, "third");
    EXPECT_EQ(intake_folders().size(), 3u);
    EXPECT_EQ(begin("fifth", 10), "ok");
    // The first intake was untouched by the refused duplicate: it still takes its chunk.
    EXPECT_EQ(chunk("second", 0, pattern_bytes(10, 1)), "ok");
}

TEST_F(UploadSpoolsTest, ChunksMustArriveInOrderWithinTheSizeAndAnyRefusalEndsTheIntake) {
    const auto four = pattern_bytes(4, 1);
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::vector<std::byte> bytes;
    };
    // Each case is tried on a fresh intake of 4 bytes. In the last one offset plus length wraps to
    // 0, so a check that merely added them would find the end within the size.
    const std::vector<Case> refused = {
        {"too long", 0, pattern_bytes(65'537, 3)},
        {"empty", 0, {}},
        {"a gap", 1, pattern_bytes(2, 2)},
        {"past the size", 0, pattern_bytes(5, 4)},
        {"2^64 - 1", UINT64_MAX, pattern_bytes(1, 5)},
    };
    for (const Case& entry : refused) {
        ASSERT_EQ(begin("piece", 4), "ok") << entry.name;
        EXPECT_EQ(chunk("piece", entry.offset, entry.bytes), "Invalid upload chunk") << entry.name;
        // This piece would have been valid at first. It fails because the refusal before it
        // already ended the intake and removed its folder.
        EXPECT_EQ(chunk("piece", 0, four), "Upload cancelled") << entry.name;
        EXPECT_TRUE(intake_folders().empty()) << entry.name;
        // The registry entry stays until the chunk command cancels it.
        spools->cancel_upload(registry, "piece");
    }

    // The largest piece allowed, 65,536 bytes, in an upload of 65,541, so five bytes are still
    // owed and the intake stays open.
    const auto first = pattern_bytes(65'536, 1);
    ASSERT_EQ(begin("whole", 65'541), "ok");
    EXPECT_EQ(chunk("whole", 0, first), "ok");
    const auto folders = intake_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].filename().string().substr(0, 7), "upload-");
    EXPECT_EQ(testing::read_file(folders[0] / "source"), text_of(first));
    // A repeat of the same piece is an overlap.
    EXPECT_EQ(chunk("whole", 0, first), "Invalid upload chunk");
}

TEST_F(UploadSpoolsTest, TakeHandsOverTheHashedSpoolOnlyWhenComplete) {
    const auto bytes = pattern_bytes(40'000, 7);
    ASSERT_EQ(begin("done", bytes.size()), "ok");
    // Split as 30,000 and 10,000 bytes, so the digest has to come out right across a chunk
    // boundary.
    ASSERT_EQ(chunk("done", 0, std::vector(bytes.begin(), bytes.begin() + 30'000)), "ok");
    ASSERT_EQ(chunk("done", 30'000, std::vector(bytes.begin() + 30'000, bytes.end())), "ok");
    auto taken = spools->take_completed_spool("done");
    ASSERT_TRUE(taken.has_value()) << taken.error();
    const auto source = taken->folder.path() / "source";
    EXPECT_EQ(testing::read_file(source), text_of(bytes));
    // The tool prints 64 hex digits followed by the file name; the cut keeps the digits, giving a
    // reference computed outside the code under test.
    const std::string expected = testing::command_output("sha256sum '" + source.string() + "'").substr(0, 64);
    EXPECT_EQ(taken->sha256, expected);
    EXPECT_EQ(taken->size, bytes.size());
    EXPECT_FALSE(taken->cancel.has_fired());
    // The spool keeps its slot until it is dropped.
    for (const char* id : {"b", "c", "d"}) {
        ASSERT_EQ(begin(id, 1), "ok");
    }
    EXPECT_EQ(begin("e", 1), "Uploads are busy");
    const auto spool_folder = taken->folder.path();
    // Storing an error destroys the completed spool held in the expected, which removes its folder
    // and returns its slot.
    taken = std::unexpected(std::string("dropped"));
    EXPECT_FALSE(std::filesystem::exists(spool_folder));
    EXPECT_EQ(begin("e", 1), "ok");

    ASSERT_EQ(begin("partial", 10), "Uploads are busy");
    spools->cancel_upload(registry, "e");
    ASSERT_EQ(begin("partial", 10), "ok");
    // Nine of the ten announced bytes, one short of complete.
    ASSERT_EQ(chunk("partial", 0, pattern_bytes(9, 1)), "ok");
    EXPECT_EQ(spools->take_completed_spool("partial").error(), "Incomplete upload");
    // The failed take ended the intake, so a second try finds nothing, and below only the folders
    // of "b", "c" and "d" remain.
    EXPECT_EQ(spools->take_completed_spool("partial").error(), "Upload cancelled");
    EXPECT_EQ(intake_folders().size(), 3u);
}

TEST_F(UploadSpoolsTest, ASlotIsFreeOnlyOnceItsFolderIsGone) {
    // A cancelled intake and a dropped completed spool both give their slot back; whoever takes
    // it must never find the old folder still on disk.
    for (const std::string round : {"cancelled", "completed"}) {
        SCOPED_TRACE(round);
        const bool completed = round == "completed";
        ASSERT_EQ(begin(round, 1), "ok");
        // Only one intake exists at this point, so the first folder found is the one whose removal
        // is being timed.
        const auto held_folder = intake_folders().at(0);
        // Enough files that removing the folder takes a while.
        for (int index = 0; index < 2000; ++index) {
            testing::write_file(held_folder / std::to_string(index), "x");
        }
        // These three fill the remaining slots, so the thread below can begin only with the slot
        // that the held folder gives back.
        for (const char* other : {"-b", "-c", "-d"}) {
            ASSERT_EQ(begin(round + other, 1), "ok");
        }
        // The optional lets the completed round drop its spool at a chosen moment with reset(),
        // while the cancelled round leaves it empty.
        std::optional<std::expected<CompletedSpool, std::string>> taken;
        if (completed) {
            ASSERT_EQ(chunk(round, 0, pattern_bytes(1, 0)), "ok");
            taken = spools->take_completed_spool(round);
            ASSERT_TRUE(taken->has_value());
        }
        // Starts as true so that only a real look at the disk by the thread can make the test
        // pass.
        bool folder_left = true;
        // Spins on begin while the main thread is still removing files, then looks at once. If the
        // slot were released before the folder was gone, the begin could succeed early and the old
        // folder would be seen.
        std::thread next([&] {
            while (begin(round + "-next", 1) != "ok") {
            }
            folder_left = std::filesystem::exists(held_folder);
        });
        if (completed) {
            taken.reset();
        } else {
            spools->cancel_upload(registry, round);
        }
        // The join must come before the read of the flag, which the other thread writes without a
        // lock.
        next.join();
        EXPECT_FALSE(folder_left);
        // Empties the slots again, as the second round needs all four.
        spools->clear_uploads(registry);
    }
}

TEST_F(UploadSpoolsTest, CancelBeforeBeginAndClearUploadsLeaveNothingOnDisk) {
    spools->cancel_upload(registry, "early");
    // The early cancel is used up by this begin, which must leave no folder behind; the same begin
    // then succeeds below.
    EXPECT_EQ(begin("early", 5), "Upload cancelled");
    EXPECT_TRUE(intake_folders().empty());
    EXPECT_EQ(begin("early", 5), "ok");

    ASSERT_EQ(begin("taken", 1), "ok");
    ASSERT_EQ(chunk("taken", 0, pattern_bytes(1, 0)), "ok");
    auto taken = spools->take_completed_spool("taken");
    ASSERT_TRUE(taken.has_value());
    // Clearing removes the folder of the open intake "early" but only signals the taken one. That
    // folder belongs to whoever took the spool, so one remains until the spool is dropped.
    spools->clear_uploads(registry);
    EXPECT_TRUE(taken->cancel.has_fired());
    EXPECT_EQ(intake_folders().size(), 1u);
    taken = std::unexpected(std::string("dropped"));
    EXPECT_TRUE(intake_folders().empty());
    EXPECT_EQ(chunk("early", 0, pattern_bytes(5, 0)), "Upload cancelled");
    // The instance folder and its lock stay for the next intakes.
    EXPECT_TRUE(std::filesystem::exists(*spools->instance_folder() / "ownership"));
    EXPECT_EQ(begin("again", 1), "ok");
}

TEST_F(UploadSpoolsTest, APieceAfterTheTakeFailsAndItsCancelStopsTheUploadThatTookTheSpool) {
    ASSERT_EQ(begin("sent", 1), "ok");
    ASSERT_EQ(chunk("sent", 0, pattern_bytes(1, 0)), "ok");
    auto taken = spools->take_completed_spool("sent");
    ASSERT_TRUE(taken.has_value());
    // As the chunk command does with a failed piece.
    EXPECT_EQ(chunk("sent", 1, pattern_bytes(1, 0)), "Upload cancelled");
    // The intake left the spools with the take, but its registry entry is still there, and through
    // it the cancel reaches the receiver held by the uploader.
    spools->cancel_upload(registry, "sent");
    EXPECT_TRUE(taken->cancel.has_fired());
}

TEST_F(UploadSpoolsTest, WithoutAUsableRootBeginAnswersTheStorageText) {
    // The first of two ways to have no root: the path itself could not be resolved, and the
    // constructor keeps the error for begin to answer.
    Spools unresolved(std::unexpected(std::string("Media preparation could not access temporary storage")),
                      clock);
    EXPECT_EQ(error_of(unresolved.begin_upload_intake(registry, "a", 1)),
              "Media preparation could not access temporary storage");
    // The second way: a plain file stands where a directory is needed, so the folder cannot be
    // made. Starting still returns an object, and the failure appears only at begin.
    testing::write_file(folder / "blocked", "a file where the root's parent should be");
    const auto blocked = start_upload_spools(folder / "blocked" / "upload-spools", clock);
    EXPECT_EQ(error_of(blocked->begin_upload_intake(registry, "a", 1)),
              "Media preparation could not access temporary storage");
    // Nothing was registered: the id begins elsewhere.
    EXPECT_EQ(begin("a", 1), "ok");
}

// Polls a condition that the runtime's threads bring about.
bool eventually(const std::function<bool()>& condition) {
    // Up to 500 tries 10 ms apart, so about five seconds before giving up; the check after the
    // loop covers the last sleep.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST_F(UploadSpoolsTest, TheServiceDropsIntakesIdleForAMinuteAtTheNextTick) {
    auto states = std::make_shared<dispatch::ManagedStates>();
    // The service is handed only the states, the clock and the stop signal, so both the spools and
    // this registry have to be managed there for it to reach them.
    states->manage(spools);
    auto shared_registry = std::make_shared<Uploads>(clock);
    states->manage(shared_registry);
    ASSERT_EQ(error_of(spools->begin_upload_intake(*shared_registry, "stale", 10)), "ok");
    // Exactly 60 s idle, which already counts as expired.
    clock->advance(60s);
    platform::Runtime runtime;
    platform::CancelSignal stop;
    runtime.spawn(run_upload_expiry(states, clock, stop));
    // Waits until the service has made every tick due and waits for the one at `next`.
    const auto caught_up_until = [&](std::chrono::seconds next) {
        // Compares the time the service is waiting for with `next`. Looking at the folders before
        // this holds would race with the service's thread.
        return eventually([&] { return clock->next_wait() == platform::Clock::time_point(next); });
    };
    // The first tick comes at once, at 60 s, and drops the intake idle since 0 s.
    ASSERT_TRUE(caught_up_until(75s));
    EXPECT_TRUE(intake_folders().empty());

    // Begun at 60 s, so it reaches the limit exactly at the tick of 120 s and shows that this tick
    // did its work.
    ASSERT_EQ(error_of(spools->begin_upload_intake(*shared_registry, "witness", 10)), "ok");
    clock->advance(5s);
    // A complete intake not yet taken expires like any other.
    ASSERT_EQ(error_of(spools->begin_upload_intake(*shared_registry, "complete", 3)), "ok");
    ASSERT_EQ(chunk("complete", 0, pattern_bytes(3, 0)), "ok");

    // The tick at 120 s drops the witness, idle since 60 s, and keeps the other, idle since 65 s.
    clock->advance(55s);
    ASSERT_TRUE(caught_up_until(135s));
    EXPECT_EQ(intake_folders().size(), 1u);
    EXPECT_EQ(chunk("witness", 0, pattern_bytes(10, 0)), "Upload cancelled");
    // The next tick, at 135 s, drops it: between 60 and 75 s after its last chunk.
    clock->advance(14s);
    // At 134 s the intake has been idle for 69 s, yet it stays, because intakes are dropped only
    // at a tick and the next one is due at 135 s.
    EXPECT_EQ(intake_folders().size(), 1u);
    clock->advance(1s);
    ASSERT_TRUE(caught_up_until(150s));
    EXPECT_TRUE(intake_folders().empty());
    EXPECT_EQ(spools->take_completed_spool("complete").error(), "Upload cancelled");
    // Its registry entry was cancelled, so the id begins again.
    EXPECT_EQ(error_of(spools->begin_upload_intake(*shared_registry, "complete", 3)), "ok");
    // Tells the service to stop before the signal and the runtime go out of scope.
    stop.cancel();
}

TEST(HashSpoolFile, ReadsTheWholeFileAndRefusesEmptyAndOversizedOnes) {
    testing::TemporaryFolder folder;
    const auto file = folder / "prepared";
    testing::write_file(file, "prepared bytes");
    const auto hashed = hash_spool_file(file);
    ASSERT_TRUE(hashed.has_value());
    EXPECT_EQ(hashed->size, 14u);
    EXPECT_EQ(hashed->sha256, testing::command_output("sha256sum '" + file.string() + "'").substr(0, 64));

    testing::write_file(folder / "empty", "");
    // An empty file gets the same text as an oversized one, matching the answer of begin to a size
    // of 0.
    EXPECT_EQ(hash_spool_file(folder / "empty").error(), "File exceeds the supported upload limit");
    testing::write_file(folder / "huge", "");
    // Stretches the file to one byte over the limit without having to write 500 MiB.
    std::filesystem::resize_file(folder / "huge", 524'288'001);
    EXPECT_EQ(hash_spool_file(folder / "huge").error(), "File exceeds the supported upload limit");
    EXPECT_EQ(hash_spool_file(folder / "missing").error(),
              "Media preparation could not access temporary storage");
}

}  // namespace
}  // namespace zuvo::app::relay::media
