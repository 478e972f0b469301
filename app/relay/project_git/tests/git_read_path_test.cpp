/*
 * Tests two independent helpers of a project read: the check on a requested path, with a table of
 * accepted and refused strings, and the measuring of a folder's size, with real files and a link
 * in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "app/relay/project_git/directory_size.hpp"
#include "app/relay/project_git/git_read_path.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::relay::project_git {
namespace {

TEST(GitReadPath, RefusesEmptyDotAndControlSegments) {
    const std::string astral = "\xF0\x9F\x98\x80";
    std::string at_limit;
    // Each of these characters takes four bytes in UTF-8 but two UTF-16 units, so 2048 of them
    // make 4096 units and 8192 bytes. Their acceptance, and the refusal once an "a" is added,
    // shows that the limit of 4096 counts UTF-16 units and not bytes.
    for (int index = 0; index < 2048; ++index) {
        at_limit += astral;
    }
    const std::pair<std::string, bool> cases[] = {
        {"src/main.cpp", true},
        {"README", true},
        {"a/.hidden/b", true},
        {std::string(4096, 'a'), true},
        {at_limit, true},
        {std::string(4097, 'a'), false},
        {at_limit + "a", false},
        {"a//b", false},
        {"/a", false},
        {"a/", false},
        {"a/./b", false},
        {"../a", false},
        {"", false},
        {"a\tb", false},
        {"a\x7F", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(is_git_read_path(path), expected) << path.substr(0, 40);
    }
}

TEST(DirectorySize, CountsFilesAndLinksButNeverFollowsLinks) {
    testing::TemporaryFolder folder;
    const auto root = folder.path();
    std::filesystem::create_directories(root / "big" / "inner");
    std::ofstream(root / "big" / "inner" / "data") << std::string(10000, 'x');
    std::ofstream(root / "small") << std::string(10, 'x');
    std::filesystem::create_directory(root / "measured");
    std::ofstream(root / "measured" / "file") << std::string(3, 'x');
    const std::string target = (root / "big").string();
    // The link leads to a folder holding 10000 bytes. Only the length of its target text may
    // count, which gives 3 plus that length for "measured".
    std::filesystem::create_directory_symlink(target, root / "measured" / "link");

    EXPECT_EQ(directory_tree_size(root / "big"), 10000u);
    EXPECT_EQ(directory_tree_size(root / "measured"), 3u + target.size());
    EXPECT_EQ(directory_tree_size(root / "missing"), 0u);
    // An entry that could not be read leaves the running sum at 42, while the readable ten-byte
    // file below raises 1 to 11.
    EXPECT_EQ(sum_directory_entry(42, std::unexpected(std::make_error_code(std::errc::permission_denied))),
              42u);
    EXPECT_EQ(sum_directory_entry(1, std::filesystem::directory_entry(root / "small")), 11u);
}
}  // namespace
}  // namespace zuvo::app::relay::project_git
