// Saving downloads into a real folder: free names, variants, the origin mark, and nothing left
// behind by a save that cannot find a name.
#include "app/relay/media/download_saving.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::media {
namespace {

// The span points into the caller's string and copies nothing, so that string must outlive its
// use. A temporary made from a literal is enough for the calls below, since it lives until the
// whole save expression has finished.
std::span<const std::byte> bytes_of(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Collecting into a set makes the comparison independent of the order in which the directory is
// walked. Dot files are listed too, so a leftover staging file would show up in the result.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(DownloadSaving, TakenNamesMoveOnToTheFirstFreeVariantAndNothingIsReplaced) {
    testing::TemporaryFolder folder;
    testing::write_file(folder / "report.agent.png", "first");
    testing::write_file(folder / "report (1).agent.png", "second");

    // The number goes before the first dot, not before the last extension. With the bare name and
    // " (1)" taken, the stem "report" gets " (2)" and keeps the whole ".agent.png".
    const auto saved = save_download_file(folder.path(), "report.agent.png", bytes_of("third"), std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, folder / "report (2).agent.png");
    EXPECT_EQ(testing::read_file(*saved), "third");
    EXPECT_EQ(testing::read_file(folder / "report.agent.png"), "first");
    EXPECT_EQ(testing::read_file(folder / "report (1).agent.png"), "second");
    // No staging file stays beside them.
    EXPECT_EQ(names_in(folder.path()),
              (std::set<std::string>{"report.agent.png", "report (1).agent.png", "report (2).agent.png"}));
}

TEST(DownloadSaving, AStagedFileLeftByAKilledWriterIsSweptAtTheNextDownload) {
    testing::TemporaryFolder folder;
    const auto abandoned = folder / ".zuvo-download-abcdefABCDEF.part";
    const auto live = folder / ".zuvo-download-livelivelive.part";
    testing::HeldLock killed_writer(abandoned, testing::HeldLock::Mode::Exclusive);
    const testing::HeldLock live_writer(live, testing::HeldLock::Mode::Exclusive);
    // Only the lock goes away here while the file stays, which is the state a writer leaves when
    // it dies in the middle of a save. The other lock is held to the end of the test.
    killed_writer.release();
    ASSERT_TRUE(std::filesystem::exists(abandoned));

    // One save does both jobs: it removes the staging file that nobody has locked and leaves the
    // locked one alone, because its writer may still be busy.
    ASSERT_TRUE(save_download_file(folder.path(), "report.agent.png", bytes_of("new"), std::nullopt));
    EXPECT_EQ(names_in(folder.path()),
              (std::set<std::string>{".zuvo-download-livelivelive.part", "report.agent.png"}));
}

TEST(DownloadSaving, AllThousandNamesTakenCreatesNothing) {
    testing::TemporaryFolder folder;
    testing::write_file(folder / "README", "taken");
    // The bare name and the numbers 1 to 999 make exactly 1000 taken names, so "README (1000)"
    // would be the first free one, just past the last variant tried.
    for (unsigned index = 1; index < 1000; ++index) {
        testing::write_file(folder / ("README (" + std::to_string(index) + ")"), "taken");
    }
    const auto saved = save_download_file(folder.path(), "README", bytes_of("new"), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Too many files with this name");
    // An unchanged count also shows that the failed save left no staging file behind.
    EXPECT_EQ(names_in(folder.path()).size(), 1000u);
    EXPECT_EQ(names_in(folder.path()).count("README (1000)"), 0u);
}

TEST(DownloadSaving, SavesAtTheSameTimeNeverShareAName) {
    testing::TemporaryFolder folder;
    std::vector<std::thread> savers;
    std::vector<std::string> saved(8);
    for (std::size_t index = 0; index < saved.size(); ++index) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own element of a vector that is no longer resized, so no lock is needed.
        savers.emplace_back([&, index] {
            const std::string content = "saver " + std::to_string(index);
            const auto path = save_download_file(folder.path(), "photo.jpg", bytes_of(content), std::nullopt);
            // On failure the error text takes the place of the content, so the comparison below
            // prints the reason.
            saved[index] = path ? testing::read_file(*path) : path.error();
        });
    }
    for (auto& saver : savers) {
        saver.join();
    }
    for (std::size_t index = 0; index < saved.size(); ++index) {
        EXPECT_EQ(saved[index], "saver " + std::to_string(index));
    }
    // Matching contents alone could miss a stray staging file; eight entries for eight savers rule
    // that out.
    EXPECT_EQ(names_in(folder.path()).size(), saved.size());
}

TEST(DownloadSaving, AMissingFolderFailsWithTheSystemsWordsAndIsNotCreated) {
    testing::TemporaryFolder folder;
    const auto saved = save_download_file(folder / "Downloads", "a.txt", bytes_of("x"), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not save media: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder / "Downloads"));
}

TEST(DownloadSaving, AMediaDownloadCarriesItsRelayAddressAndAReportNone) {
    testing::TemporaryFolder folder;
    const std::string origin = "https://relay.example/media/" + std::string(64, 'a') + ".png";
    const auto media = save_download_file(folder.path(), "picture.png", bytes_of("png"), origin);
    const auto report = save_download_file(folder.path(), "report.agent.json", bytes_of("{}"), std::nullopt);
    ASSERT_TRUE(media && report);
    const auto attribute = [](const std::filesystem::path& file) {
        // The tool prints the bare value without a line end, and its complaint about a missing
        // attribute is thrown away, so a file without the mark reads as an empty string.
        return testing::command_output("getfattr --only-values -n user.xdg.origin.url '" + file.string() +
                                       "' 2>/dev/null");
    };
    // This line also proves that the attribute can be read here at all, which gives the empty
    // answer for the report its meaning.
    EXPECT_EQ(attribute(*media), origin);
    EXPECT_EQ(attribute(*report), "");
}

TEST(DownloadSaving, AnUnusableSuggestionFallsBackToTheMediaFileName) {
    const std::string digest(64, 'b');
    const auto media = url::Url::parse("https://relay.example/media/" + digest + ".mp4");
    ASSERT_TRUE(media);
    // An empty suggestion and one with a colon both give way to the last part of the media
    // address, while a usable name is kept even though its extension differs from the address.
    EXPECT_EQ(media_download_file_name("", *media), digest + ".mp4");
    EXPECT_EQ(media_download_file_name("a:b.mp4", *media), digest + ".mp4");
    EXPECT_EQ(media_download_file_name("holiday.mov", *media), "holiday.mov");
}

}  // namespace
}  // namespace zuvo::app::relay::media
