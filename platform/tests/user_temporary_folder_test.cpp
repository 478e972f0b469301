// The user's own folder in the shared temporary folder is made private, and nothing planted
// under its name by someone else is used; files in it get fresh private names.
#include "platform/user_temporary_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/private_files.hpp"
#include "testing/file_modes.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::platform {
namespace {

// Points TMPDIR into a scratch folder for each test. The members depend on their order: `shared`
// must exist before the other two are built from it. The "tmp" folder itself is not created here,
// so the code under test has to make it unless a test does so first.
class UserTemporaryFolder : public ::testing::Test {
protected:
    zuvo::testing::TemporaryFolder shared;
    zuvo::testing::ScopedEnvironmentVariable temporary{"TMPDIR", (shared / "tmp").string()};
    // For user id 1000 the last part is "zuvo-test-1000".
    std::filesystem::path expected = shared / "tmp" / ("zuvo-test-" + std::to_string(::getuid()));
};

TEST_F(UserTemporaryFolder, IsMadePrivateOnceAndThenReused) {
    const auto folder = open_user_temporary_folder("zuvo-test");
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, expected);
    EXPECT_EQ(zuvo::testing::permission_bits(*folder), 0700u);
    // A marker: if the second open replaced the folder instead of reusing it, this file would be
    // gone.
    std::ofstream(*folder / "kept") << "x";
    EXPECT_EQ(open_user_temporary_folder("zuvo-test"), expected);
    EXPECT_TRUE(std::filesystem::exists(expected / "kept"));
}

TEST_F(UserTemporaryFolder, ALinkAFileOrSomeoneElsesFolderIsRefused) {
    // Made by hand because the entries are planted before the first open could create it.
    std::filesystem::create_directories(shared / "tmp");
    std::filesystem::create_directory(shared / "elsewhere");
    // Kinds: 0 is a link to a folder, 1 a plain file, 2 a folder of another user (the last
    // branch), 3 a folder that others may write into. A failed ASSERT in here leaves just the
    // lambda, not the test.
    const auto plant = [&](int kind) {
        // Clears the previous kind; for a link this removes the link and leaves its target alone.
        std::filesystem::remove_all(expected);
        if (kind == 0) {
            std::filesystem::create_directory_symlink(shared / "elsewhere", expected);
        } else if (kind == 1) {
            std::ofstream(expected) << "x";
        } else if (kind == 3) {
            std::filesystem::create_directory(expected);
            // Gives mode 0703. It is set explicitly because the umask could strip the write bit
            // for others at creation, and that bit is the reason for refusal.
            std::filesystem::permissions(expected, std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::others_write |
                                                       std::filesystem::perms::others_exec);
        } else {
            std::filesystem::create_directory(expected);
            ASSERT_EQ(::chown(expected.c_str(), ::getuid() + 1, ::getgid()), 0) << "needs to run as root";
        }
    };
    for (const int kind : {0, 1, 2, 3}) {
        // Giving a folder to another user takes root, so this kind is skipped for ordinary users.
        if (kind == 2 && ::getuid() != 0) {
            continue;
        }
        plant(kind);
        EXPECT_EQ(open_user_temporary_folder("zuvo-test").error(), std::errc::permission_denied) << kind;
    }
    // Nothing may have been written through the planted link.
    EXPECT_TRUE(std::filesystem::is_empty(shared / "elsewhere"));
}

TEST_F(UserTemporaryFolder, ANamedFolderKeepsItsNameAndTheSameChecks) {
    const auto folder = open_named_temporary_folder("zuvo-named");
    ASSERT_TRUE(folder) << folder.error().message();
    // No user id is appended here, unlike the other open function.
    EXPECT_EQ(*folder, shared / "tmp" / "zuvo-named");
    EXPECT_EQ(zuvo::testing::permission_bits(*folder), 0700u);
    std::filesystem::remove(*folder);
    // The link's target is a real folder, so what must be refused is the link itself and not what
    // it leads to.
    std::filesystem::create_directory_symlink(shared.path(), *folder);
    EXPECT_EQ(open_named_temporary_folder("zuvo-named").error(), std::errc::permission_denied);
}

TEST_F(UserTemporaryFolder, FilesGetFreshPrivateNames) {
    const auto folder = open_user_temporary_folder("zuvo-test");
    ASSERT_TRUE(folder);
    std::set<std::filesystem::path> names;
    for (int index = 0; index < 20; ++index) {
        auto created = create_private_file_with_random_name(*folder, ".tmp", 12);
        ASSERT_TRUE(created) << created.error().message();
        EXPECT_EQ(created->path.parent_path(), *folder);
        EXPECT_TRUE(created->path.filename().string().starts_with(".tmp"));
        // The prefix has 4 characters and 12 random ones follow, which makes 16.
        EXPECT_EQ(created->path.filename().string().size(), 16u);
        EXPECT_EQ(zuvo::testing::permission_bits(created->path), 0600u);
        names.insert(created->path);
    }
    // The set drops duplicates, so a size of 20 proves that no name came twice.
    EXPECT_EQ(names.size(), 20u);
}

}  // namespace
}  // namespace zuvo::platform
