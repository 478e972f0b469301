/*
 * Runs the built asset packer as a child process on a small interface folder and checks its exit
 * status and the C++ source it writes. Each test has its own temporary folder, with the input
 * under "ui" and the output in "out.cpp".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/child_process.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace {

using zuvo::testing::read_file;

namespace filesystem = std::filesystem;

const filesystem::path packer = filesystem::path(ZUVO_BINARY_DIR) / "app" / "zuvo_asset_packer";

void write_file(const filesystem::path& path, std::string_view text) {
    filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Quotes both paths for the shell, so they must not contain a single quote themselves. The
// packer's error output is dropped, which keeps expected refusals out of the test log.
int run_packer(const zuvo::testing::TemporaryFolder& folder) {
    std::string command = "'";
    command += packer.string();
    command += "' '";
    command += (folder / "ui").string();
    command += "' '";
    command += (folder / "out.cpp").string();
    command += "' 2>/dev/null";
    return zuvo::testing::command_status(command);
}

TEST(AssetPacker, HashesScriptsWithCrLfReadAsLf) {
    zuvo::testing::TemporaryFolder folder;
    // printf 'a();\nb();\n' | openssl dgst -sha256 -binary | base64
    write_file(folder / "ui" / "crlf.js", "a();\r\nb();\r\n");
    write_file(folder / "ui" / "page.html", "<script src=\"/crlf.js\"></script>");
    ASSERT_EQ(run_packer(folder), 0);
    const std::string generated = read_file(folder / "out.cpp");
    EXPECT_NE(generated.find("'sha256-fUfan4ZAsRzCQPQzb+fvgBr0p4HvMRAMmjUOTwYdIU4='"), std::string::npos);
    // The page only refers to a script file, so it has no hashes of its own.
    EXPECT_NE(generated.find("{\"/page.html\", {}}"), std::string::npos);
}

TEST(AssetPacker, RefusesAPageWithAnInlineScript) {
    zuvo::testing::TemporaryFolder folder;
    write_file(folder / "ui" / "index.html", "<script>alert(1)</script>");
    EXPECT_EQ(run_packer(folder), 1);
    // A refusal must not leave a generated source behind.
    EXPECT_FALSE(filesystem::exists(folder / "out.cpp"));
}

}  // namespace
