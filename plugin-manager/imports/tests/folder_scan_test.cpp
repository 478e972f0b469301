/*
 * Tests the scan that walks a folder on disk and returns the plugin folders it finds as
 * candidates, with warnings for those it cannot use. Each test builds a small tree in a temporary
 * folder, scans it and compares candidate paths, warnings or the error text. Problems inside one
 * plugin folder mostly become warnings, while a bad choice of folder, a limit on the walk or a
 * passed deadline fails the whole scan. Two tests pass in a clock of their own to act at a chosen
 * point of the walk.
 */
#include "plugin-manager/imports/folder_scan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/clock.hpp"
#include "plugin-manager/imports/tests/plugin_tree.hpp"
#include "testing/child_process.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::plugin_manager {
namespace {

using test_support::put_file;
using test_support::put_plugin;

// A clock that calls the test back each time the scan reads it, so a test can move time or
// change the tree between two folders of the walk.
class SteppedClock final : public platform::Clock {
public:
    explicit SteppedClock(std::function<void(int)> on_read) : m_on_read(std::move(on_read)) {}
    // The callback gets the number of the read, counted from 0, and runs before the time is
    // returned, so a jump made in it already shows in that same read.
    [[nodiscard]] time_point now() const override {
        m_on_read(m_reads++);
        return m_time;
    }
    // Returns at once without moving the time; only jump() does that.
    platform::Task<void> wait_until(time_point) override { co_return; }
    void jump(duration length) const { m_time += length; }

private:
    std::function<void(int)> m_on_read;
    // Mutable because now() is const but has to count its reads; the time is mutable for jump() in
    // the same way.
    mutable int m_reads = 0;
    mutable time_point m_time{};
};

// Keeps the order of the preview, so comparing the result checks the order of the candidates as
// well as their paths.
std::vector<std::string> candidate_paths(const ImportPreview& preview) {
    std::vector<std::string> paths;
    for (const auto& candidate : preview.candidates) {
        paths.push_back(candidate.path);
    }
    return paths;
}

// Gives "(scanned)" for success, so an unexpected success shows up as a readable mismatch. This
// form of the call passes no clock.
std::string scan_failure(const std::filesystem::path& path) {
    auto preview = scan_plugin_folder(path);
    return preview ? "(scanned)" : preview.error();
}

TEST(FolderScan, FindsPluginFoldersInPathOrderAndPassesOverHiddenAndBuildFolders) {
    testing::TemporaryFolder tree;
    put_plugin(tree.path(), "demo.top");
    put_plugin(tree / "b", "demo.b");
    put_plugin(tree / "a" / "x", "demo.ax");
    put_plugin(tree / "tools" / "hello", "demo.hello");
    put_plugin(tree / ".hidden", "demo.hidden");
    put_plugin(tree / "target", "demo.target");
    put_plugin(tree / "node_modules" / "pkg", "demo.module");
    // A plugin.js without a manifest does not mark a plugin folder, so it gives neither a
    // candidate nor a warning.
    put_file(tree / "lonely" / "plugin.js", "export default 1;");

    const auto preview = scan_plugin_folder(tree.path()).value();
    // The order follows the paths, not the creation: "a/x" was made after "b" but comes before it.
    EXPECT_EQ(candidate_paths(preview), (std::vector<std::string>{".", "a/x", "b", "tools/hello"}));
    EXPECT_TRUE(preview.warnings.empty());
    EXPECT_EQ(preview.root, std::filesystem::canonical(tree.path()));
    EXPECT_EQ(preview.source, std::filesystem::canonical(tree.path()).string());
    EXPECT_EQ(preview.releases.size(), 4u);
    EXPECT_EQ(preview.token.size(), 64u);
    // The token is new for each scan, even when the tree has not changed.
    EXPECT_NE(preview.token, scan_plugin_folder(tree.path()).value().token);
}

TEST(FolderScan, LooseFilesOfTheSmallestArtifactHaveTheDigestOfItsBytes) {
    testing::TemporaryFolder tree;
    put_plugin(tree.path(), "demo.hello");
    // These are the exact bytes of the artifact built from the two loose files. In the raw string
    // the \n stays a backslash and an n, as JSON escapes the newline that ends the script.
    const std::string expected =
        R"({"manifest":{"id":"demo.hello","name":"Hello","apiVersion":1},"code":"export default {};\n"})";
    ASSERT_EQ(expected.size(), 92u);
    put_file(tree / "expected.bytes", expected);
    // The digest comes from a separate program, so the test does not check the scan's hash against
    // itself. The first 64 characters of the output are the hexadecimal digest; the file name
    // follows.
    const auto digest =
        testing::command_output("sha256sum " + (tree / "expected.bytes").string()).substr(0, 64);

    const auto preview = scan_plugin_folder(tree.path()).value();
    ASSERT_EQ(preview.candidates.size(), 1u);
    EXPECT_EQ(preview.candidates[0].revision, digest);
    // Releases are looked up by candidate path, and "." is the chosen folder itself.
    EXPECT_EQ(preview.releases.at(".").artifact_bytes, expected);
    EXPECT_FALSE(preview.candidates[0].publisher.has_value());
}

TEST(FolderScan, RefusesAChosenLinkOrFileAndScansTheRealFolder) {
    testing::TemporaryFolder tree;
    put_plugin(tree / "real", "demo.real");
    // The target is a valid plugin folder that scans under its real path below, so the refusal is
    // due to the link alone.
    std::filesystem::create_directory_symlink(tree / "real", tree / "link");
    put_file(tree / "file.txt", "x");

    EXPECT_EQ(scan_failure(tree / "link"), choose_regular_folder_text);
    EXPECT_EQ(scan_failure(tree / "file.txt"), choose_regular_folder_text);
    EXPECT_EQ(scan_failure(tree / "missing"), "No such file or directory (os error 2)");
    EXPECT_EQ(candidate_paths(scan_plugin_folder(tree / "real").value()), std::vector<std::string>{"."});
}

TEST(FolderScan, LinksFifosAndWrongNamesInAPluginFolderBecomeWarnings) {
    testing::TemporaryFolder tree;
    put_file(tree / "linked" / "manifest.json", test_support::manifest_json("demo.linked"));
    put_file(tree / "elsewhere.js", "export default 1;");
    // The target is a regular file inside the tree; plugin.js is refused for being a link, not for
    // where it leads.
    std::filesystem::create_symlink(tree / "elsewhere.js", tree / "linked" / "plugin.js");
    put_file(tree / "piped" / "manifest.json", test_support::manifest_json("demo.piped"));
    // Opening a fifo to read normally blocks until a writer comes, so a scan that read it like a
    // file could hang here.
    ASSERT_EQ(testing::command_status("mkfifo " + (tree / "piped" / "plugin.js").string()), 0);
    // Lies outside any plugin folder and so must not add a warning.
    ASSERT_EQ(testing::command_status("mkfifo " + (tree / "stray.fifo").string()), 0);
    put_plugin(tree / "cased", "demo.cased");
    // Only the spelling README.md counts as the readme. This file is ignored, so its invalid byte
    // does no harm and "cased" stays a candidate.
    put_file(tree / "cased" / "readme.md", "\xff not read");
    put_file(tree / "half" / "plugin.signature.json", "{}");
    put_file(tree / "unbuilt" / "manifest.json", test_support::manifest_json("demo.unbuilt"));
    // The byte \xe9 has 30 bytes before it, which is the index the warning reports.
    put_file(tree / "latin" / "manifest.json",
             "{\"id\":\"demo.latin\",\"name\":\"Caf\xe9\",\"apiVersion\":1}");
    put_file(tree / "latin" / "plugin.js", "export default 1;");
    put_plugin(tree / "readme", "demo.readme");
    // The text ends in the first byte of a two-byte character. A broken readme costs the folder
    // its place among the candidates, though manifest and script are good.
    put_file(tree / "readme" / "README.md", "ok \xc3");

    const auto preview = scan_plugin_folder(tree.path()).value();
    EXPECT_EQ(candidate_paths(preview), std::vector<std::string>{"cased"});
    std::vector<std::string> warnings = preview.warnings;
    // Sorted here so that the comparison does not depend on the order in which the folders were
    // visited.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "half: Incomplete signed plugin release pair",
                            "latin: invalid utf-8 sequence of 1 bytes from index 30",
                            "linked: Plugin files must be regular files, not symbolic links",
                            "piped: Plugin files must be regular files, not symbolic links",
                            "readme: readme/README.md must be UTF-8",
                            "unbuilt: Missing file: unbuilt/plugin.js",
                        }));
}

TEST(FolderScan, NamesThatAreNotUtf8AreRefusedOnlyForPluginFolders) {
    testing::TemporaryFolder tree;
    put_file(tree / "stray\xff.txt", "x");
    put_plugin(tree / "plain", "demo.plain");
    EXPECT_EQ(candidate_paths(scan_plugin_folder(tree.path()).value()), std::vector<std::string>{"plain"});

    // Unlike the stray file, a plugin folder with such a name fails the whole scan instead of
    // giving a warning.
    put_plugin(tree / "bad\xfe", "demo.bad");
    EXPECT_EQ(scan_failure(tree.path()), folder_names_utf8_text);

    // The chosen folder itself may have any name; its display text replaces what is not UTF-8.
    const auto chosen = scan_plugin_folder(tree / "bad\xfe").value();
    // The single invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD. The root keeps the raw
    // name, so it still leads to the folder.
    EXPECT_EQ(chosen.source, std::filesystem::canonical(tree.path()).string() + "/bad\xEF\xBF\xBD");
    EXPECT_EQ(chosen.root, std::filesystem::canonical(tree / "bad\xfe"));
    EXPECT_EQ(candidate_paths(chosen), std::vector<std::string>{"."});
}

TEST(FolderScan, NestingAndEntryLimitsAdmitExactlyTheirValues) {
    testing::TemporaryFolder deep;
    auto folder = deep.path();
    for (int level = 0; level < 32; ++level) {
        folder /= "d";
    }
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(scan_plugin_folder(deep.path()).has_value());
    // Makes the thirty-third level. The folder is empty, so depth alone is enough to refuse the
    // tree.
    std::filesystem::create_directory(folder / "d");
    EXPECT_EQ(scan_failure(deep.path()), folder_nesting_text);

    testing::TemporaryFolder wide;
    for (int index = 0; index < 19'999; ++index) {
        put_file(wide / ("f" + std::to_string(index)), "");
    }
    put_plugin(wide / "p", "demo.wide");  // its folder and its two files make 20,002
    EXPECT_EQ(scan_failure(wide.path()), folder_entries_text);
    // Removing two files leaves 19,997, which with the plugin folder and its two files make
    // exactly 20,000 entries, the most the scan admits.
    std::filesystem::remove(wide / "f0");
    std::filesystem::remove(wide / "f1");
    EXPECT_EQ(candidate_paths(scan_plugin_folder(wide.path()).value()), std::vector<std::string>{"p"});
}

TEST(FolderScan, ReadmeSizeLimitAdmitsExactlyTheLimit) {
    testing::TemporaryFolder tree;
    put_plugin(tree / "p", "demo.readme");
    put_file(tree / "p" / "README.md", std::string(262'144, 'r'));
    const auto preview = scan_plugin_folder(tree.path()).value();
    ASSERT_EQ(preview.candidates.size(), 1u);
    EXPECT_TRUE(preview.candidates[0].readme_revision.has_value());

    // Overwrites the readme with one byte more. The scan itself still succeeds and names the file
    // in a warning.
    put_file(tree / "p" / "README.md", std::string(262'145, 'r'));
    EXPECT_EQ(scan_plugin_folder(tree.path()).value().warnings,
              std::vector<std::string>{"p: p/README.md exceeds its size limit"});
}

TEST(FolderScan, ThirtyThreeBrokenFoldersGiveThirtyTwoWarnings) {
    testing::TemporaryFolder tree;
    // One broken folder more than the list of warnings holds; the surplus is dropped and the scan
    // does not fail.
    for (int index = 0; index < 33; ++index) {
        put_file(tree / ("broken" + std::to_string(index)) / "plugin.artifact.json", "{}");
    }
    const auto preview = scan_plugin_folder(tree.path()).value();
    EXPECT_EQ(preview.warnings.size(), 32u);
    EXPECT_TRUE(preview.candidates.empty());
}

TEST(FolderScan, TheTopFolderIsNamedSelectedFolderAndBuiltCopiesSupersedeUnbuiltManifests) {
    testing::TemporaryFolder tree;
    put_file(tree / "manifest.json", test_support::manifest_json("demo.top"));
    // A built copy with the same id below an unbuilt manifest silences that manifest's warning, at
    // any depth: here three folders down, for "src" one.
    put_plugin(tree / "src" / "deep" / "dist", "demo.top");
    put_file(tree / "src" / "manifest.json", test_support::manifest_json("demo.src"));
    put_plugin(tree / "src" / "dist", "demo.src");
    // The built "demo.sibling" lies beside "lib" and not below it, so the warning for "lib" stays.
    put_file(tree / "lib" / "manifest.json", test_support::manifest_json("demo.sibling"));
    put_plugin(tree / "sibling", "demo.sibling");

    const auto preview = scan_plugin_folder(tree.path()).value();
    EXPECT_EQ(candidate_paths(preview), (std::vector<std::string>{"sibling", "src/deep/dist", "src/dist"}));
    EXPECT_EQ(preview.warnings, std::vector<std::string>{"lib: Missing file: lib/plugin.js"});

    testing::TemporaryFolder lone;
    put_file(lone / "manifest.json", test_support::manifest_json("demo.lone"));
    // The chosen folder has no relative path to print, so the warning names it "Selected folder"
    // and gives the file without a prefix.
    EXPECT_EQ(scan_plugin_folder(lone.path()).value().warnings,
              std::vector<std::string>{"Selected folder: Missing file: plugin.js"});
}

TEST(FolderScan, ADeadlineReachedBetweenFoldersEndsTheScan) {
    testing::TemporaryFolder tree;
    put_plugin(tree / "a", "demo.a");
    // The callback needs the clock it is handed to, which does not exist yet when the lambda is
    // written. The pointer is set before the scan makes the first read.
    SteppedClock* clock_pointer = nullptr;
    SteppedClock clock([&](int read) {
        // Reads count from 0, so this is the third, made after the root is listed and before the
        // folder "a" is.
        if (read == 2) {
            clock_pointer->jump(std::chrono::seconds(60));
        }
    });
    clock_pointer = &clock;
    EXPECT_EQ(scan_plugin_folder(tree.path(), clock).error(), folder_scan_time_text);
}

TEST(FolderScan, AFolderChangedDuringTheScanGivesATextNotACrash) {
    testing::TemporaryFolder tree;
    put_plugin(tree / "a", "demo.a");
    put_plugin(tree / "b", "demo.b");
    put_plugin(tree / "outside", "demo.outside");
    testing::TemporaryFolder elsewhere;
    put_plugin(elsewhere.path(), "demo.elsewhere");

    // The root is listed on the clock's second read; before the third, both pushed folders are
    // swapped: one for a link that leads out of the tree, one removed.
    SteppedClock clock([&](int read) {
        if (read == 2) {
            std::filesystem::remove_all(tree / "a");
            std::filesystem::create_directory_symlink(elsewhere.path(), tree / "a");
            std::filesystem::remove_all(tree / "b");
        }
    });
    const auto failure = scan_plugin_folder(tree.path(), clock).error();
    // Which text appears depends on the folder visited first: "a" is now a link that must not be
    // followed, and "b" is gone.
    EXPECT_TRUE(failure == "Too many levels of symbolic links (os error 40)" ||
                failure == "No such file or directory (os error 2)")
        << failure;
}

}  // namespace
}  // namespace zuvo::plugin_manager
