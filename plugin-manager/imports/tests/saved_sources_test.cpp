/*
 * Exercises installing a plugin out of a scanned folder, then previewing or checking the folder
 * that was saved with it. Each test writes plugin folders into a temporary tree, scans it once,
 * and installs by the preview's token and a listed path. Results are read back through the
 * registry or as error texts. Files change on disk between calls, so the order of statements
 * within a test matters.
 */
#include "plugin-manager/imports/saved_sources.hpp"

#include <gtest/gtest.h>

#include "plugin-manager/imports/folder_scan.hpp"
#include "plugin-manager/imports/tests/plugin_tree.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::plugin_manager {
namespace {

using test_support::put_file;
using test_support::put_plugin;

// Members are built in declaration order, so m_home must stay above m_manager, whose constructor
// takes its path.
class SavedSources : public ::testing::Test {
protected:
    SavedSources() : m_manager(new_plugin_manager(m_home.path(), "default", false).value()) {}

    // Reads the registry afresh on each call. An id that is not installed throws from at(), so an
    // empty result means installed without a source.
    std::optional<records::InstallSource> installed_source(const std::string& id) {
        return read_plugin_registry(m_manager.profile_dir).value().installed.at(id).current_source;
    }

    std::string failure_of_preview(const std::string& id) {
        auto preview = preview_saved_folder_source(m_manager, id);
        return preview ? "(previewed)" : preview.error();
    }

    testing::TemporaryFolder m_home;
    testing::TemporaryFolder m_tree;
    PluginManager m_manager;
};

TEST_F(SavedSources, InstallsByTokenAndPathAndRecordsTheSource) {
    put_plugin(m_tree.path(), "demo.top");
    put_plugin(m_tree / "tools" / "hello", "demo.hello");
    const auto preview = scan_plugin_folder(m_tree.path()).value();

    EXPECT_EQ(install_previewed_import(m_manager, preview, std::string(64, '0'), ".").error(),
              preview_expired_text);
    // Paths must match a listed one exactly: a capital letter or a trailing slash is enough for a
    // refusal.
    EXPECT_EQ(install_previewed_import(m_manager, preview, preview.token, "Tools/hello").error(),
              choose_listed_folder_text);
    EXPECT_EQ(install_previewed_import(m_manager, preview, preview.token, "tools/hello/").error(),
              choose_listed_folder_text);

    ASSERT_TRUE(install_previewed_import(m_manager, preview, preview.token, "."));
    EXPECT_EQ(installed_source("demo.top"),
              records::InstallSource(records::ReloadSource{std::filesystem::canonical(m_tree.path()), "."}));

    // The copy keeps the token and the listed folders but swaps the local root for a git source.
    // The recorded path comes from the chosen folder, so "." becomes "tools/hello".
    auto from_git = preview;
    from_git.root.reset();
    from_git.git_source = records::GitSource{"https://example.com/r.git", "main", "."};
    ASSERT_TRUE(install_previewed_import(m_manager, from_git, from_git.token, "tools/hello"));
    EXPECT_EQ(installed_source("demo.hello"),
              records::InstallSource(records::GitSource{"https://example.com/r.git", "main", "tools/hello"}));
    EXPECT_EQ(failure_of_preview("demo.hello"), no_saved_folder_text);

    // With neither root nor git source the install still succeeds, and it clears the git source
    // recorded just before.
    auto dropped = preview;
    dropped.root.reset();
    ASSERT_TRUE(install_previewed_import(m_manager, dropped, dropped.token, "tools/hello"));
    EXPECT_FALSE(installed_source("demo.hello").has_value());
    EXPECT_EQ(failure_of_preview("demo.hello"), no_saved_folder_text);
    EXPECT_EQ(failure_of_preview("zuvo.channels"), no_saved_folder_text);
    EXPECT_EQ(failure_of_preview("demo.absent"), not_installed_text);
}

TEST_F(SavedSources, AnUpdatePreviewHoldsOnlyThePluginAtItsInstalledPath) {
    put_plugin(m_tree / "a", "demo.a");
    put_plugin(m_tree / "b", "demo.b");
    // An artifact without its signature is half a release pair: the scan reports a warning for
    // that folder and goes on.
    put_file(m_tree / "broken" / "plugin.artifact.json", "{}");
    const auto preview = scan_plugin_folder(m_tree.path()).value();
    ASSERT_TRUE(install_previewed_import(m_manager, preview, preview.token, "a"));
    const auto installed = read_plugin_registry(m_manager.profile_dir).value().installed.at("demo.a").current;

    const auto update = preview_saved_folder_source(m_manager, "demo.a").value();
    ASSERT_EQ(update.candidates.size(), 1u);
    EXPECT_EQ(update.candidates[0].path, "a");
    EXPECT_EQ(update.releases.size(), 1u);
    EXPECT_TRUE(update.releases.contains("a"));
    EXPECT_EQ(update.warnings, std::vector<std::string>{"broken: Incomplete signed plugin release pair"});
    EXPECT_NE(update.token, preview.token);
    // While the files are unchanged, the check gives the same revision as the installed one; a new
    // module text alone changes it.
    EXPECT_EQ(check_saved_folder_source(m_manager, "demo.a").value(), installed);

    put_file(m_tree / "a" / "plugin.js", "export default 2;");
    EXPECT_NE(check_saved_folder_source(m_manager, "demo.a").value(), installed);

    put_file(m_tree / "a" / "manifest.json", test_support::manifest_json("demo.other"));
    EXPECT_EQ(failure_of_preview("demo.a"), saved_folder_lost_plugin_text);
    // The folder now also holds an unpaired signature, and its warning takes the place of the
    // lost-plugin text.
    put_file(m_tree / "a" / "plugin.signature.json", "{}");
    EXPECT_EQ(failure_of_preview("demo.a"), "a: Incomplete signed plugin release pair");
}

// For the path "." the warning names "Selected folder" instead of a relative path, and preview and
// check both return it as their error.
TEST_F(SavedSources, ABrokenTopFolderGivesItsSelectedFolderWarning) {
    put_plugin(m_tree.path(), "demo.top");
    const auto preview = scan_plugin_folder(m_tree.path()).value();
    ASSERT_TRUE(install_previewed_import(m_manager, preview, preview.token, "."));
    put_file(m_tree / "plugin.artifact.json", "{}");
    EXPECT_EQ(failure_of_preview("demo.top"), "Selected folder: Incomplete signed plugin release pair");
    EXPECT_EQ(check_saved_folder_source(m_manager, "demo.top").error(),
              "Selected folder: Incomplete signed plugin release pair");
}

}  // namespace
}  // namespace zuvo::plugin_manager
