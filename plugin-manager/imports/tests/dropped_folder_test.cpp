/*
 * Tests the import of a folder that arrives as a list of files with text or base64 contents.
 * Helpers build uploads, import_dropped_folder turns each one into a preview or an error text, and
 * the tests compare the result with shared text constants or exact messages. The fixture points
 * TMPDIR at a folder of its own and checks after each test that no scratch folder is left there.
 * The last test calls the base64 decoder directly and needs no fixture.
 */
#include "plugin-manager/imports/dropped_folder.hpp"

#include <gtest/gtest.h>

#include "core/text/base64.hpp"
#include "plugin-manager/imports/folder_scan.hpp"
#include "plugin-manager/imports/tests/plugin_tree.hpp"
#include "testing/plugin_icons.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::plugin_manager {
namespace {

// The temporary folder is looked up at each call, so inside a fixture test this lists the folder
// TMPDIR names at that moment.
std::vector<std::filesystem::path> dropped_folders() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().starts_with("zuvo-drop-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

ImportFile text_file(std::string path, std::string text) {
    return {std::move(path), std::move(text), std::nullopt};
}

// An empty folder puts the two files at the top of the upload; "tools/hello" gives
// "tools/hello/manifest.json" and "tools/hello/plugin.js".
std::vector<ImportFile> plugin_files(const std::string& folder, const std::string& id) {
    const auto prefix = folder.empty() ? "" : folder + "/";
    return {text_file(prefix + "manifest.json", test_support::manifest_json(id)),
            text_file(prefix + "plugin.js", "export default {};\n")};
}

// Success becomes the fixed text "(imported)", so one string comparison covers both outcomes and a
// mismatch prints the actual error.
std::string failure_of(FolderUpload upload) {
    auto preview = import_dropped_folder(std::move(upload));
    return preview ? "(imported)" : preview.error();
}

// Each test's scratch folders go below a temporary folder of its own, so tests running at the same
// time cannot see each other's.
class DroppedFolderImport : public ::testing::Test {
protected:
    // Runs while the fixture's members still exist, so it looks into the same temporary folder the
    // import used.
    void TearDown() override { EXPECT_TRUE(dropped_folders().empty()); }

    testing::TemporaryFolder m_temporary;
    // Must stay declared after m_temporary: its initializer reads that folder's path, and being
    // destroyed first it never names a folder that is already gone.
    testing::ScopedEnvironmentVariable m_temporary_variable{"TMPDIR", m_temporary.path().string()};
};

TEST_F(DroppedFolderImport, ScansTheDroppedFilesUnderTheFoldersName) {
    auto files = plugin_files("", "demo.top");
    for (auto& file : plugin_files("tools/hello", "demo.hello")) {
        files.push_back(std::move(file));
    }
    const auto preview = import_dropped_folder({"my plugins", files}).value();
    EXPECT_EQ(preview.source, "Dropped folder: my plugins");
    EXPECT_FALSE(preview.root.has_value());
    EXPECT_FALSE(preview.git_source.has_value());
    ASSERT_EQ(preview.candidates.size(), 2u);
    EXPECT_EQ(preview.candidates[0].path, ".");
    EXPECT_EQ(preview.candidates[1].path, "tools/hello");

    // An upload without files is not an error; it gives a preview with no candidates and no
    // warnings.
    const auto empty = import_dropped_folder({"empty", {}}).value();
    EXPECT_TRUE(empty.candidates.empty());
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_EQ(empty.source, "Dropped folder: empty");
}

TEST_F(DroppedFolderImport, FolderNamesAndPathsAreChecked) {
    EXPECT_EQ(failure_of({std::string(255, 'n'), {}}), "(imported)");
    // The name may have 255 bytes but not 256. The last name ends in U+0085, a control character
    // of two UTF-8 bytes, so the check must go beyond the ASCII controls.
    for (const auto& name :
         {std::string(256, 'n'), std::string(), std::string("a\tb"), std::string("a\xc2\x85")}) {
        EXPECT_EQ(failure_of({name, {}}), invalid_dropped_name_text) << name;
    }
    // Each path breaks one rule: a leading, trailing or doubled slash, a dot part, a colon, a
    // backslash, a file name that plugins do not use, a control character or wrong letter case.
    for (const std::string_view path :
         {"/manifest.json", "manifest.json/", "a//manifest.json", "./manifest.json", "a/../manifest.json",
          "c:/manifest.json", "a\\manifest.json", "package.json", "a\x01/manifest.json", "Manifest.json"}) {
        EXPECT_EQ(failure_of({"d", {text_file(std::string(path), "{}")}}), invalid_dropped_path_text) << path;
    }
    // The same path twice is refused, whatever the two contents are.
    EXPECT_EQ(failure_of({"d", {text_file("README.md", "a"), text_file("README.md", "b")}}),
              invalid_dropped_path_text);

    std::string deep;
    // Thirty-two folders above the file are admitted, and the extra "d/" further down makes the
    // refused thirty-third.
    for (int part = 0; part < 32; ++part) {
        deep += "d/";
    }
    EXPECT_EQ(failure_of({"d", {text_file(deep + "README.md", "x")}}), "(imported)");
    EXPECT_EQ(failure_of({"d", {text_file("d/" + deep + "README.md", "x")}}), invalid_dropped_path_text);
    // Twenty folders of 200 bytes and one of 66 before README.md make 4,096 bytes.
    std::string long_folders;
    // Long parts keep the folder count at 21, below the nesting limit, so only the length of the
    // path decides.
    for (int part = 0; part < 20; ++part) {
        long_folders.append(200, 'l').push_back('/');
    }
    long_folders.append(66, 'l');
    EXPECT_EQ(failure_of({"d", {text_file(long_folders + "/README.md", "x")}}), "(imported)");
    EXPECT_EQ(failure_of({"d", {text_file(long_folders + "l/README.md", "x")}}), invalid_dropped_path_text);
    // All 20,001 entries share one path, yet the entry text comes back, so the count is checked
    // before duplicates.
    EXPECT_EQ(failure_of({"d", std::vector<ImportFile>(20'001, text_file("README.md", ""))}),
              folder_entries_text);

    // Both paths pass the name checks; the clash shows only on disk, where plugin.js is already a
    // file, and the system's own error text is returned.
    EXPECT_EQ(failure_of({"d", {text_file("plugin.js", "x"), text_file("plugin.js/manifest.json", "{}")}}),
              "Not a directory (os error 20)");
}

TEST_F(DroppedFolderImport, ContentsAreDecodedAndBounded) {
    const auto icon = testing::make_png_image(16, 16);
    auto files = plugin_files("", "demo.icon");
    files.push_back(
        {"icon.png", std::nullopt,
         text::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(icon.data()), icon.size()))});
    const auto preview = import_dropped_folder({"d", files}).value();
    ASSERT_EQ(preview.candidates.size(), 1u);
    EXPECT_TRUE(preview.candidates[0].icon_png_revision.has_value());

    // Scripts must come as text, so base64 for plugin.js is refused even when valid. An icon needs
    // base64 alone: both forms or neither are refused too.
    EXPECT_EQ(failure_of({"d", {{"plugin.js", std::nullopt, "eA=="}}}), invalid_dropped_encoding_text);
    EXPECT_EQ(failure_of({"d", {{"icon.png", "x", "eA=="}}}), invalid_dropped_encoding_text);
    EXPECT_EQ(failure_of({"d", {{"icon.png", std::nullopt, std::nullopt}}}), invalid_dropped_encoding_text);
    EXPECT_EQ(failure_of({"d", {{"icon.png", std::nullopt, "eA"}}}), "Invalid padding");
    EXPECT_EQ(failure_of({"d", {{"icon.png", std::nullopt, "e*=="}}}), "Invalid symbol 42, offset 1.");
    // The symbol B stands for 1, which sets one of the four bits left over after the first byte.
    // Canonical base64 needs those bits to be zero.
    EXPECT_EQ(failure_of({"d", {{"icon.png", std::nullopt, "eB=="}}}), "Invalid last symbol 66, offset 1.");
    EXPECT_EQ(failure_of({"d", {{"icon.png", std::nullopt, "eAAAe"}}}), "Invalid input length: 5");
    // Every 4 symbols give 3 bytes, so this text decodes to two bytes more than 1 MiB. One symbol
    // more is refused by its length, before the decoder could report an invalid input length.
    EXPECT_EQ(failure_of({"d", {{"icon.jpg", std::nullopt, std::string(1'398'104, 'A')}}}),
              dropped_size_text);  // decodes to 1,048,578 bytes
    EXPECT_EQ(failure_of({"d", {{"icon.jpg", std::nullopt, std::string(1'398'105, 'A')}}}),
              invalid_dropped_encoding_text);

    EXPECT_EQ(failure_of({"d", {text_file("README.md", std::string(262'144, 'r'))}}), "(imported)");
    EXPECT_EQ(failure_of({"d", {text_file("README.md", std::string(262'145, 'r'))}}), dropped_size_text);
    std::vector<ImportFile> large;
    // Four scripts of 8 MiB make 33,554,432 bytes; the README then adds a single byte.
    for (int index = 0; index < 4; ++index) {
        large.push_back(text_file("p" + std::to_string(index) + "/plugin.js", std::string(8'388'608, 'x')));
    }
    large.push_back(text_file("last/README.md", "x"));
    EXPECT_EQ(failure_of({"d", large}), dropped_size_text);
}

// Padding is required and exact: "e===" fails at its first '=', code 61, because one symbol cannot
// carry a byte, and "eA=" lacks one '='. Empty text decodes to empty contents.
TEST(DroppedFolderDecoding, AcceptsOnlyCanonicalBase64) {
    EXPECT_EQ(decode_dropped_base64("eA==").value(), "x");
    EXPECT_EQ(decode_dropped_base64("eHk=").value(), "xy");
    EXPECT_EQ(decode_dropped_base64("").value(), "");
    EXPECT_EQ(decode_dropped_base64("e===").error(), "Invalid symbol 61, offset 1.");
    EXPECT_EQ(decode_dropped_base64("eA=").error(), "Invalid padding");
}

}  // namespace
}  // namespace zuvo::plugin_manager
