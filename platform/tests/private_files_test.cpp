// Private folders and files keep their modes whatever the umask; the erase's tree removal never
// leaves the tree; a move that the file system cannot do in one step falls back safely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/file_moves.hpp"
#include "platform/private_files.hpp"
#include "platform/tree_removal.hpp"
#include "testing/file_modes.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform {
namespace {

using zuvo::testing::permission_bits;

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller's next step.
void put_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PrivateFiles, FoldersAre0700AndFiles0600WhateverTheUmask) {
    // A mask of 0277 takes away even the owner's write bit: a plain creation with 0700 would give
    // 0500, and one with 0600 would give 0400. A mask of 0 removes nothing, so it shows modes that
    // were asked for too widely.
    for (const unsigned mask : {022u, 0u, 0277u}) {
        SCOPED_TRACE(mask);
        // Made before the mask changes, and destroyed after the old mask is back, since locals go
        // in reverse order.
        testing::TemporaryFolder folder;
        ::chmod(folder.path().c_str(), 0755);
        const zuvo::testing::ScopedUmask umask(mask);
        ASSERT_TRUE(create_private_folders(folder / "data" / "zuvo" / "locks"));
        EXPECT_EQ(permission_bits(folder.path()), 0755u) << "an existing folder keeps its mode";
        for (const auto& made :
             {folder / "data", folder / "data" / "zuvo", folder / "data" / "zuvo" / "locks"}) {
            EXPECT_EQ(permission_bits(made), 0700u) << made;
        }
        ASSERT_TRUE(create_private_folder(folder / "data" / "single"));
        EXPECT_EQ(permission_bits(folder / "data" / "single"), 0700u);
        // Unlike create_private_folders, which accepts folders that are already there, the single
        // form reports an existing one as an error.
        EXPECT_EQ(create_private_folder(folder / "data" / "single").error(), std::errc::file_exists);

        const auto log = folder / "data" / "finished";
        ASSERT_TRUE(append_to_private_file(log, "."));
        // The first call creates the file and the second extends it, so one dot and two dots read
        // back as three.
        ASSERT_TRUE(append_to_private_file(log, ".."));
        EXPECT_EQ(permission_bits(log), 0600u);
        EXPECT_EQ(zuvo::testing::read_file(log), "...");
    }
}

TEST(PrivateFiles, RefusesWhatIsNotAFolderOrNotAFile) {
    testing::TemporaryFolder folder;
    put_text(folder / "file", "x");
    // A plain file stands where a parent folder is needed, so the creation fails.
    EXPECT_EQ(create_private_folders(folder / "file" / "below").error(), std::errc::not_a_directory);

    put_text(folder / "target", "kept");
    std::filesystem::create_symlink(folder / "target", folder / "link");
    // The link is refused and not followed, so the target's text gains no dot.
    EXPECT_FALSE(append_to_private_file(folder / "link", "."));
    EXPECT_EQ(zuvo::testing::read_file(folder / "target"), "kept");

    // A missing file is a success without a value, so callers can tell it from a failed read.
    EXPECT_EQ(read_small_file_if_present(folder / "missing", 10).value(), std::nullopt);
    EXPECT_EQ(read_small_file_if_present(folder / "target", 10).value(), "kept");
    // The text is four bytes long. Over the limit of 3 it is an error, not a text cut short.
    EXPECT_EQ(read_small_file_if_present(folder / "target", 3).error(), std::errc::file_too_large);
    EXPECT_EQ(read_small_file_if_present(folder.path(), 10).error(), std::errc::is_a_directory);
}

TEST(TreeRemoval, RemovesTheTreeButNothingALinkInsidePointsAt) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "outside" / "deep");
    put_text(folder / "outside" / "deep" / "precious", "precious");
    std::filesystem::create_directories(folder / "tree" / "a" / "b");
    put_text(folder / "tree" / "a" / "b" / "file", "x");
    put_text(folder / "tree" / "keep", "kept");
    // One link to a folder sits deep in the tree and one to a file at its top. Following either
    // while deleting would reach the precious file.
    std::filesystem::create_directory_symlink(folder / "outside", folder / "tree" / "a" / "folder-link");
    std::filesystem::create_symlink(folder / "outside" / "deep" / "precious", folder / "tree" / "file-link");

    const std::string_view kept[] = {"keep"};
    ASSERT_TRUE(remove_folder_entries_except(folder / "tree", kept));
    EXPECT_EQ(zuvo::testing::read_file(folder / "tree" / "keep"), "kept");
    // Only the kept file is left: the folder a went with all it held, and so did the link beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "tree"), {}), 1);

    ASSERT_TRUE(remove_tree(folder / "tree"));
    EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
    EXPECT_EQ(zuvo::testing::read_file(folder / "outside" / "deep" / "precious"), "precious");
    EXPECT_TRUE(remove_tree(folder / "tree")) << "a missing tree is fine";

    // A link in the folder's own place is not walked.
    std::filesystem::create_directory_symlink(folder / "outside", folder / "posing");
    EXPECT_EQ(remove_folder_entries_except(folder / "posing", {}).error(),
              std::errc::too_many_symbolic_link_levels);
    // Here the link itself is what gets removed, while the folder it points at keeps its contents.
    ASSERT_TRUE(remove_tree(folder / "posing"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "posing"));
    EXPECT_EQ(zuvo::testing::read_file(folder / "outside" / "deep" / "precious"), "precious");
}

TEST(MoveFileByLink, MovesFilesNeverReplacingAndRefusesFolders) {
    testing::TemporaryFolder folder;
    put_text(folder / "from", "from");
    put_text(folder / "taken", "taken");
    std::filesystem::create_directory(folder / "folder");

    // The target name is taken, so the move fails and both files keep their contents.
    EXPECT_EQ(move_file_by_link(folder / "from", folder / "taken").error(), std::errc::file_exists);
    EXPECT_EQ(zuvo::testing::read_file(folder / "taken"), "taken");
    EXPECT_EQ(zuvo::testing::read_file(folder / "from"), "from");

    ASSERT_TRUE(move_file_by_link(folder / "from", folder / "moved"));
    EXPECT_FALSE(std::filesystem::exists(folder / "from"));
    EXPECT_EQ(zuvo::testing::read_file(folder / "moved"), "from");

    // Hard links are for files, not folders, so this way of moving reports a folder as unsupported
    // and leaves it in place.
    EXPECT_EQ(move_file_by_link(folder / "folder", folder / "elsewhere").error(),
              std::errc::operation_not_supported);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder"));
}

}  // namespace
}  // namespace zuvo::platform
