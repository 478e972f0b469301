/*
 * Checks the file helpers on real temporary folders, mostly by comparing the file contents and the
 * sorted list of names afterwards, so that a forgotten temporary file shows up as an extra name.
 * The first group replaces targets atomically, including with a failing folder flush, a planted
 * link and a writer killed halfway. The next tests place staged files and move entries only onto
 * free names. The last group shares a small tree with links inside and outside its root, and
 * checks that opening, walking and reading neither follow links nor pass the limits given.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/file_moves.hpp"
#include "platform/no_follow.hpp"
#include "platform/staged_file.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform {
namespace {

// The stream is closed at the end of the statement, so the text is on file before the caller goes
// on.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A directory iterator gives its entries in no fixed order, so they are sorted to make the lists
// comparable. Names that begin with a dot are included, which is what exposes leftovers such as a
// random ".tmp" file.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    // One name is derived from the target and the other is random, so both ways of making the
    // temporary file go through the same checks.
    const AtomicWriteOptions namings[] = {
        {TemporaryName::after_target(".staged"), 0600},
        {TemporaryName::random(".tmp", 6, ".tmp"), 0600},
    };
    for (const auto& options : namings) {
        testing::TemporaryFolder folder;
        const auto target = folder / "seen";
        // The old text is longer than the new one: writing "7" over it in place without truncation
        // would leave its tail behind and fail the comparison.
        write_text(target, "old content that is longer");
        ASSERT_TRUE(write_file_atomically(target, std::string_view("7"), options).has_value());
        EXPECT_EQ(zuvo::testing::read_file(target), "7");
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"seen"});
        struct stat facts {};
        ASSERT_EQ(::stat(target.c_str(), &facts), 0);
        // The mode must be the one from the options, whatever mode the old target was created
        // with.
        EXPECT_EQ(facts.st_mode & 0777, 0600u);
    }
}

TEST(AtomicWrite, CopiesAnOpenFileFromItsPositionInBlocks) {
    testing::TemporaryFolder folder;
    std::string content;
    // The running numbers make each stretch of the text different, so a block that is lost,
    // repeated or swapped changes the result. At 200,000 characters the copy should need more than
    // one block.
    for (int index = 0; content.size() < 200'000; ++index) {
        content += std::to_string(index) + ",";
    }
    write_text(folder / "source", content);
    const auto source = open_no_follow(folder / "source", OpenPurpose::ReadFile).value();
    // The first ten characters are "0,1,2,3,4,", so a copy that honours the position starts at
    // "5,". A copy that rewinds the descriptor first would start at "0,".
    ASSERT_EQ(::lseek(source.get(), 10, SEEK_SET), 10);
    ASSERT_TRUE(copy_file_atomically_by_step(folder / "copy", source).has_value());
    EXPECT_EQ(zuvo::testing::read_file(folder / "copy"), content.substr(10));
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"copy", "source"}));
}

TEST(AtomicWrite, AFailedFolderFlushAfterTheRenameIsAWarningNotAFailure) {
    testing::TemporaryFolder folder;
    const auto target = folder / "seen";
    write_text(target, "old");
    // The injected failure has to be a named object: it must still be alive while the write below
    // runs.
    const FolderFlushFailureForTesting flush_fails(std::make_error_code(std::errc::io_error));
    ::testing::internal::CaptureStderr();
    const auto written =
        write_file_atomically_by_step(target, std::as_bytes(std::span(std::string_view("new"))));
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written.has_value()) << written.error().error.message();
    EXPECT_EQ(zuvo::testing::read_file(target), "new");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"seen"});
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The system's own error text that follows is left open.
    EXPECT_EQ(warnings.rfind("Could not flush a saved file's folder: " + folder.path().string() + ": ", 0),
              0u)
        << warnings;
    // One newline means that the warning was printed once and fits on one line.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
}

TEST(AtomicWrite, ATemporaryNameReplacingTheExtensionOverwritesAStaleOne) {
    testing::TemporaryFolder folder;
    // For identities.json the temporary name becomes identities.tmp, which is already taken here.
    // The write must reuse and truncate it: refusing an existing name would block later saves
    // after one crash, and keeping the longer old text would spoil the result.
    write_text(folder / "identities.tmp", "left by a failed write, and longer");
    ASSERT_TRUE(write_file_atomically(folder / "identities.json", std::string_view("[]"),
                                      {TemporaryName::replacing_extension("tmp"), 0600})
                    .has_value());
    EXPECT_EQ(zuvo::testing::read_file(folder / "identities.json"), "[]");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"identities.json"});
}

TEST(AtomicWrite, NeverWritesThroughALinkAtTheTemporaryName) {
    testing::TemporaryFolder folder;
    write_text(folder / "elsewhere", "untouched");
    // The link sits exactly where the temporary file for "seen" will be created. An open that
    // followed it would overwrite "elsewhere" and then rename the link onto the target.
    std::filesystem::create_symlink(folder / "elsewhere", folder / "seen.staged");
    const auto written = write_file_atomically(folder / "seen", std::string_view("1"),
                                               {TemporaryName::after_target(".staged")});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(zuvo::testing::read_file(folder / "elsewhere"), "untouched");
    EXPECT_FALSE(std::filesystem::exists(folder / "seen"));
}

TEST(AtomicWrite, FailsWithoutAFolderAndLeavesNothing) {
    testing::TemporaryFolder folder;
    // The missing parent folder is not created on the way, so the temporary folder must still be
    // empty afterwards.
    EXPECT_FALSE(write_file_atomically(folder / "missing" / "file", std::string_view("x")).has_value());
    EXPECT_TRUE(folder_names(folder.path()).empty());
}

// A writer killed at any moment leaves the target with its old content, complete.
TEST(AtomicWrite, AnInterruptedWriterNeverLeavesAHalfWrittenTarget) {
    const std::string old_content(1000, 'o');
    // At 48 MiB a single write takes long enough for the kills to land at different stages of it.
    // The two contents also differ in length and letter, so a mixture of them cannot pass for
    // either.
    const std::string new_content(48 * 1024 * 1024, 'n');
    for (const int delay_microseconds : {0, 2'000, 10'000, 40'000}) {
        testing::TemporaryFolder folder;
        const auto target = folder / "state.json";
        write_text(target, old_content);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // The child leaves through _exit, which runs no destructors, so it does not tear down the
        // temporary folder object that the parent is still using.
        if (writer == 0) {
            // A hundred rounds are about 4.7 GiB of writing, far more than fits into the longest
            // delay of 40 ms, so the writer is still busy when the signal comes.
            for (int round = 0; round < 100; ++round) {
                (void)write_file_atomically(target, std::string_view(new_content));
            }
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(delay_microseconds));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
        // Either complete content is accepted, as the kill may come before or after a rename. The
        // names in the folder are not compared, because a killed process cannot remove its
        // temporary file. The plain true-or-false check keeps a failure from printing 48 MiB.
        const auto content = zuvo::testing::read_file(target);
        EXPECT_TRUE(content == old_content || content == new_content)
            << "target holds " << content.size() << " bytes after a kill at " << delay_microseconds << " us";
    }
}

TEST(StagedFile, IsPlacedOnlyOntoAFreeNameAndRemovedWhenDroppedUnplaced) {
    testing::TemporaryFolder folder;
    write_text(folder / "taken", "old");
    const std::string text = "new content";
    // The span only borrows the characters of text, which therefore has to outlive each write
    // below.
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    const TemporaryName naming = TemporaryName::random(".stage-", 8, ".part");
    {
        // The inner block ends the staged file's life before the names are listed, so its
        // destructor is part of what is checked.
        auto staged = StagedFile::write(folder.path(), naming, bytes, 0644);
        ASSERT_TRUE(staged) << staged.error().message();
        // Staging in the destination folder keeps both names on one file system, without which a
        // rename or a hard link cannot work.
        EXPECT_EQ(staged->path().parent_path(), folder.path());
        EXPECT_EQ(testing::read_file(staged->path()), text);
        struct stat facts {};
        ASSERT_EQ(::stat(staged->path().c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0644u);

        // Its writer holds it, which tells a sweep that it is not abandoned.
        EXPECT_FALSE(testing::lockable_from_outside(staged->path(), testing::HeldLock::Mode::Exclusive));

        // A refusal must not use up the staged file: the same object is placed under a free name a
        // few lines further down.
        const auto refused = staged->place_if_absent(folder / "taken");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), std::errc::file_exists);
        EXPECT_EQ(testing::read_file(folder / "taken"), "old");
        ASSERT_TRUE(staged->place_if_absent(folder / "free"));
        EXPECT_EQ(testing::read_file(folder / "free"), text);
    }
    // After the placement nothing may remain under the random staging name, and destroying the
    // object must not remove the placed file either.
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"free", "taken"}));
    {
        // This one is never placed, so its destructor has to delete it; the listing below is the
        // same as before.
        auto dropped = StagedFile::write(folder.path(), naming, bytes, 0644);
        ASSERT_TRUE(dropped);
    }
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"free", "taken"}));
    EXPECT_FALSE(StagedFile::write(folder / "missing", naming, bytes, 0644));
}

TEST(MoveIfAbsent, MovesOnlyOntoNothing) {
    testing::TemporaryFolder folder;
    write_text(folder / "from", "from");
    write_text(folder / "taken", "taken");
    std::filesystem::create_directory(folder / "folder");

    // A plain POSIX rename would silently replace "taken", so both files are read afterwards to
    // show that neither was touched.
    const auto refused = move_if_absent(folder / "from", folder / "taken");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), std::errc::file_exists);
    EXPECT_EQ(zuvo::testing::read_file(folder / "from"), "from");
    EXPECT_EQ(zuvo::testing::read_file(folder / "taken"), "taken");

    // A folder in the way counts as taken too, even an empty one.
    EXPECT_FALSE(move_if_absent(folder / "from", folder / "folder").has_value());

    ASSERT_TRUE(move_if_absent(folder / "from", folder / "moved").has_value());
    EXPECT_EQ(zuvo::testing::read_file(folder / "moved"), "from");
    // Folders can be moved in the same way as files.
    ASSERT_TRUE(move_if_absent(folder / "folder", folder / "agents2").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "agents2"));
}

class NoFollow : public ::testing::Test {
protected:
    // Builds root/inner/file, a file "outside" next to root, and two links in root: file-link
    // leads out of root, while folder-link leads to inner. A refusal of folder-link is therefore
    // about being a link and not about where it leads.
    void SetUp() override {
        std::filesystem::create_directories(m_folder / "root" / "inner");
        write_text(m_folder / "root" / "inner" / "file", "inside");
        write_text(m_folder / "outside", "outside");
        std::filesystem::create_symlink(m_folder / "outside", m_folder / "root" / "file-link");
        std::filesystem::create_directory_symlink(m_folder / "root" / "inner",
                                                  m_folder / "root" / "folder-link");
    }
    testing::TemporaryFolder m_folder;
};

TEST_F(NoFollow, TellsLinksFromWhatTheyPointAt) {
    // The last case asks for a name below a regular file. The system reports that as "not a
    // directory" and not as "no such file", and both are expected to count as Missing.
    const std::pair<const char*, PathKind> cases[] = {
        {"root/inner/file", PathKind::File}, {"root/inner", PathKind::Folder},
        {"root/file-link", PathKind::Link},  {"root/folder-link", PathKind::Link},
        {"root/absent", PathKind::Missing},  {"root/inner/file/below-a-file", PathKind::Missing},
    };
    for (const auto& [relative, kind] : cases) {
        EXPECT_EQ(path_kind_no_follow(m_folder / relative), kind) << relative;
        // The shorter query must agree with the full one in each case, and so must be false for
        // missing paths too.
        EXPECT_EQ(is_link(m_folder / relative), kind == PathKind::Link) << relative;
    }
}

TEST_F(NoFollow, OpensFilesButNotLinks) {
    auto file = open_no_follow(m_folder / "root" / "inner" / "file", OpenPurpose::ReadFile);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(read_to_end(*file, 100), "inside");
    EXPECT_EQ(file_facts(*file)->kind, PathKind::File);

    EXPECT_EQ(open_no_follow(m_folder / "root" / "file-link", OpenPurpose::ReadFile).error(),
              std::errc::too_many_symbolic_link_levels);
    // Only failure is asked for here, not a certain error: when a folder is demanded and links are
    // not followed, a system may answer "not a directory" instead of "too many links".
    EXPECT_FALSE(open_no_follow(m_folder / "root" / "folder-link", OpenPurpose::ReadFolder).has_value());
    EXPECT_EQ(open_no_follow(m_folder / "root" / "inner" / "file", OpenPurpose::ReadFolder).error(),
              std::errc::not_a_directory);
}

TEST_F(NoFollow, WalksBeneathAFolderWithoutLeavingIt) {
    auto root = open_no_follow(m_folder / "root", OpenPurpose::ReadFolder);
    ASSERT_TRUE(root.has_value());
    // A "." component is harmless and accepted, unlike the ".." in the refusals below.
    auto inside = open_beneath(*root, "inner/./file", OpenPurpose::ReadFile);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(read_to_end(*inside, 100), "inside");

    // A link is refused in the middle of a path as well as at its end. The ".." case names a file
    // that really exists, so its error comes from the path's form and not from a failed lookup,
    // and the same holds for the absolute path.
    const std::pair<const char*, std::errc> refusals[] = {
        {"folder-link/file", std::errc::too_many_symbolic_link_levels},
        {"file-link", std::errc::too_many_symbolic_link_levels},
        {"inner/../../outside", std::errc::invalid_argument},
        {"/etc/hostname", std::errc::invalid_argument},
        {"inner/missing", std::errc::no_such_file_or_directory},
    };
    for (const auto& [relative, error] : refusals) {
        auto opened = open_beneath(*root, relative, OpenPurpose::ReadFile);
        ASSERT_FALSE(opened.has_value()) << relative;
        EXPECT_EQ(opened.error(), error) << relative;
    }
}

TEST_F(NoFollow, ReadingStopsAtTheLimit) {
    auto file = open_no_follow(m_folder / "outside", OpenPurpose::ReadFile);
    ASSERT_TRUE(file.has_value());
    // The file holds the seven bytes "outside". With a limit of 6 the read fails instead of
    // returning a shortened text; with 7 it succeeds, so the limit itself is still allowed.
    EXPECT_EQ(read_to_end(*file, 6), std::unexpected(std::make_error_code(std::errc::file_too_large)));
    // Opened afresh because the failed read has already moved the first descriptor's position.
    auto again = open_no_follow(m_folder / "outside", OpenPurpose::ReadFile);
    EXPECT_EQ(read_to_end(*again, 7), "outside");
}

}  // namespace
}  // namespace zuvo::platform
