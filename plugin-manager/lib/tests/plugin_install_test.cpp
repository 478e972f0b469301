/*
 * Drives plugin installs and reloads against a temporary profile and checks the registry entry
 * left on disk. Install tests follow how a new revision pushes the current one into the previous
 * slot, and how a signed plugin stays tied to its signing key. Reload tests install from a source
 * folder, edit its files, and compare either the new entry or the exact refusal text. Some pass a
 * callback that changes the registry in the middle of a reload. The last tests cover source paths
 * and root folders without a profile.
 */
#include "plugin-manager/lib/plugin_install.hpp"

#include <gtest/gtest.h>

#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "testing/test_files.hpp"

namespace zuvo::plugin_manager {
namespace {

using test_support::artifact_bytes;
using test_support::failure_of;
using test_support::release_signature;

// Uses the same kind and tags as release_signature but a different secret, so the key is the one
// thing that can make an install refuse it.
records::ReleaseEvent signature_by_other_key(std::string_view bytes) {
    testing::FixedRandomSource random({9});
    const auto secret =
        testing::secret_from_hex("0000000000000000000000000000000000000000000000000000000000000005");
    auto event = crypto::sign_event(
        secret.bytes(),
        {1'700'000'000, 1064, {{"t", "zuvo-plugin-release-v1"}, {"x", plugin_sha256_hex(bytes)}}, ""},
        1'000'000, random);
    return test_support::event_from(event.value());
}

PluginRelease unsigned_release(const std::string& id, const std::string& code) {
    return {artifact_bytes(id, code), std::nullopt};
}

PluginRelease signed_release(const std::string& id, const std::string& code) {
    auto bytes = artifact_bytes(id, code);
    // The event is made from the bytes before they are moved into the release; swapping the two
    // would sign an empty string.
    auto event = release_signature(bytes);
    return {std::move(bytes), std::move(event)};
}

// A manifest declaring the host commands given as JSON objects, or no host access at all.
std::string reload_manifest(const std::string& id, const std::string& commands) {
    const std::string host = commands.empty() ? "" : R"(,"host":{"commands":[)" + commands + "]}";
    return R"({"id":")" + id + R"(","name":"Reload","apiVersion":1)" + host + "}";
}

void put_text(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, content);
}

class PluginInstall : public test_support::PluginProfile {
protected:
    // Reads the registry from disk on every call, so a check sees what was really saved. An id
    // that is not installed throws from at().
    records::Installed entry(const std::string& id) { return registry_on_disk().installed.at(id); }

    // Rewrites the registry directly instead of going through change_plugin, which lets a test
    // flip the flag in the middle of a reload.
    void set_enabled(const std::string& id, bool enabled) {
        auto registry = registry_on_disk();
        registry.installed.at(id).enabled = enabled;
        write_registry(registry);
    }

    // A plugin folder below `m_sources`, installed from there with its saved source.
    void install_from_folder(const std::string& manifest) {
        // Every call reuses folder "p" and resets its code, so a second call undoes earlier edits
        // to the manifest and plugin.js.
        put_text(m_sources / "p" / "manifest.json", manifest);
        put_text(m_sources / "p" / "plugin.js", "export default 1;");
        const auto release = read_reload_source(make_reload_source(m_sources.path(), "p").value()).value();
        ASSERT_TRUE(
            install_import_candidate(manager(), release, make_reload_source(m_sources.path(), "p").value()));
    }

    testing::TemporaryFolder m_sources;
};

TEST_F(PluginInstall, RevisionsRotateKeepingOneStepOfHistory) {
    const auto a = unsigned_release("demo.rotate", "a");
    const auto b = unsigned_release("demo.rotate", "b");
    const auto c = unsigned_release("demo.rotate", "c");
    const records::GitSource first{"https://example.com/a.git", "", "."};
    const records::GitSource second{"https://example.com/b.git", "main", "x"};

    // A first install starts disabled and has no previous revision.
    const auto catalog = install_import_candidate(manager(), a, first).value();
    EXPECT_FALSE(entry("demo.rotate").enabled);
    EXPECT_FALSE(entry("demo.rotate").previous.has_value());
    EXPECT_TRUE(std::any_of(catalog.plugins.begin(), catalog.plugins.end(),
                            [](const auto& row) { return row.manifest.id == "demo.rotate"; }));

    // Installing b over a moves a, together with its source, into the previous slot.
    ASSERT_TRUE(install_import_candidate(manager(), b, first));
    EXPECT_EQ(entry("demo.rotate").current, plugin_sha256_hex(b.artifact_bytes));
    EXPECT_EQ(entry("demo.rotate").previous, plugin_sha256_hex(a.artifact_bytes));
    EXPECT_EQ(entry("demo.rotate").previous_source, records::InstallSource(first));

    // The bytes are the same as the current revision, so nothing rotates: previous stays a with
    // the first source, and only the current source is replaced. Rotating here would make b its
    // own previous revision and lose the step back to a.
    ASSERT_TRUE(install_import_candidate(manager(), b, second));
    EXPECT_EQ(entry("demo.rotate").previous, plugin_sha256_hex(a.artifact_bytes));
    EXPECT_EQ(entry("demo.rotate").current_source, records::InstallSource(second));
    EXPECT_EQ(entry("demo.rotate").previous_source, records::InstallSource(first));

    // Enabled first to show that an update keeps the flag. Installing c then moves b to previous
    // with the second source, the one b had last.
    set_enabled("demo.rotate", true);
    ASSERT_TRUE(install_import_candidate(manager(), c, std::nullopt));
    EXPECT_EQ(entry("demo.rotate").current, plugin_sha256_hex(c.artifact_bytes));
    EXPECT_EQ(entry("demo.rotate").previous, plugin_sha256_hex(b.artifact_bytes));
    EXPECT_EQ(entry("demo.rotate").previous_source, records::InstallSource(second));
    EXPECT_TRUE(entry("demo.rotate").enabled);
    // Revision a has dropped out of the entry, yet its artifact file stays on disk.
    EXPECT_TRUE(std::filesystem::exists(
        plugin_artifact_path(profile_dir(), "demo.rotate", plugin_sha256_hex(a.artifact_bytes))));
}

TEST_F(PluginInstall, ASignedPluginKeepsItsPublisher) {
    ASSERT_TRUE(install_import_candidate(manager(), signed_release("demo.signed", "a"), std::nullopt));
    EXPECT_EQ(
        failure_of(install_import_candidate(manager(), unsigned_release("demo.signed", "b"), std::nullopt)),
        publisher_changed_text);
    // This event matches its bytes, so the refusal comes from the changed key and not from a
    // failed signature check.
    auto other_bytes = artifact_bytes("demo.signed", "c");
    auto other_event = signature_by_other_key(other_bytes);
    EXPECT_EQ(failure_of(install_import_candidate(manager(), {other_bytes, other_event}, std::nullopt)),
              publisher_changed_text);
    EXPECT_TRUE(install_import_candidate(manager(), signed_release("demo.signed", "d"), std::nullopt));

    // An unsigned plugin may gain a signature, but from then on an unsigned release is refused.
    ASSERT_TRUE(install_import_candidate(manager(), unsigned_release("demo.open", "a"), std::nullopt));
    ASSERT_TRUE(install_import_candidate(manager(), signed_release("demo.open", "b"), std::nullopt));
    EXPECT_EQ(
        failure_of(install_import_candidate(manager(), unsigned_release("demo.open", "c"), std::nullopt)),
        publisher_changed_text);
}

TEST_F(PluginInstall, AReleaseThatFailsItsCheckIsNotInstalled) {
    auto bytes = artifact_bytes("demo.broken", "a");
    // The signature covers the hash of other code, so it does not match these bytes, and the
    // registry must stay empty.
    auto event = release_signature(artifact_bytes("demo.broken", "other"));
    EXPECT_FALSE(install_import_candidate(manager(), {bytes, event}, std::nullopt).has_value());
    EXPECT_TRUE(registry_on_disk().installed.empty());
}

TEST_F(PluginInstall, ReloadTakesTheEditedFolderAndKeepsItsSource) {
    install_from_folder(reload_manifest("demo.reload", ""));
    const auto installed = entry("demo.reload");

    // Nothing in the folder changed, so the entry must stay equal in every field; in particular no
    // previous revision appears.
    ASSERT_TRUE(reload_plugin_from_folder(manager(), "demo.reload"));
    EXPECT_EQ(entry("demo.reload"), installed);

    put_text(m_sources / "p" / "plugin.js", "export default 2;");
    ASSERT_TRUE(reload_plugin_from_folder(manager(), "demo.reload"));
    EXPECT_EQ(entry("demo.reload").previous, installed.current);
    EXPECT_NE(entry("demo.reload").current, installed.current);
    EXPECT_EQ(entry("demo.reload").current_source, installed.current_source);
    EXPECT_FALSE(entry("demo.reload").enabled);
}

// Walks through the refusals one at a time, undoing each condition before the next so that one
// refusal cannot hide another.
TEST_F(PluginInstall, ReloadRefusesEachCaseWithItsText) {
    const std::string command = R"({"id":"run","program":"tool","args":["a"]})";
    install_from_folder(reload_manifest("demo.reload", command));
    ASSERT_TRUE(install_import_candidate(manager(), unsigned_release("demo.git", "a"),
                                         records::GitSource{"https://example.com/r.git", "", "."}));
    ASSERT_TRUE(install_import_candidate(manager(), unsigned_release("demo.none", "a"), std::nullopt));

    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "zuvo.channels")), bundled_reload_text);
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "Bad Id")), invalid_identifier_text);
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.absent")), not_installed_text);
    // A Git source and a missing source give the same answer, since neither names a local folder
    // to read again.
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.git")), not_reloadable_text);
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.none")), not_reloadable_text);
    set_enabled("demo.reload", true);
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload")), disable_before_reload_text);
    set_enabled("demo.reload", false);

    const auto edit_manifest = [&](const std::string& id, const std::string& commands) {
        put_text(m_sources / "p" / "manifest.json", reload_manifest(id, commands));
    };
    edit_manifest("demo.renamed", command);
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload")), reload_id_changed_text);
    // Changing one argument from "a" to "b" counts as changed host access, and so does dropping
    // the command altogether below.
    edit_manifest("demo.reload", R"({"id":"run","program":"tool","args":["b"]})");
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload")), host_access_changed_text);
    edit_manifest("demo.reload", "");
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload")), host_access_changed_text);
    // Adding this output limit to the otherwise unchanged command does not count as a change of
    // host access, so the reload goes through.
    edit_manifest("demo.reload", R"({"id":"run","program":"tool","args":["a"],"maxOutputBytes":4096})");
    EXPECT_TRUE(reload_plugin_from_folder(manager(), "demo.reload"));

    // The callback installs another revision after the reload has accepted the entry's folder
    // source. Had it run earlier, the missing source would give not_reloadable_text, as the last
    // check here does. The reload must give up and leave the newer install in place.
    const auto other = unsigned_release("demo.reload", "installed meanwhile");
    EXPECT_EQ(failure_of(reload_plugin_from_folder(
                  manager(), "demo.reload",
                  [&] { ASSERT_TRUE(install_import_candidate(manager(), other, std::nullopt)); })),
              reload_race_text);
    EXPECT_EQ(entry("demo.reload").current, plugin_sha256_hex(other.artifact_bytes));
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload")), not_reloadable_text);
}

// The entry is checked again after the callback, so a change made during the reload is caught.
// Enabling it or removing it gives the same text as if it had been so from the start.
TEST_F(PluginInstall, ReloadRacesWithEnablingAndRemovingGiveTheirTexts) {
    install_from_folder(reload_manifest("demo.reload", ""));
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload",
                                                   [&] { set_enabled("demo.reload", true); })),
              disable_before_reload_text);
    set_enabled("demo.reload", false);
    EXPECT_EQ(
        failure_of(reload_plugin_from_folder(manager(), "demo.reload",
                                             [&] {
                                                 auto registry = registry_on_disk();
                                                 // The revision stays the same and only the source
                                                 // goes away, which is still reported as a race.
                                                 registry.installed.at("demo.reload").current_source.reset();
                                                 write_registry(registry);
                                             })),
        reload_race_text);
    // Puts back the source cleared above, so that the next reload gets as far as its callback.
    install_from_folder(reload_manifest("demo.reload", ""));
    // An empty registry stands for the plugin being removed during the reload.
    EXPECT_EQ(failure_of(reload_plugin_from_folder(manager(), "demo.reload", [&] { write_registry({}); })),
              not_installed_text);
}

// The expected column holds either the normalized path or the error text. A "." inside a path is
// dropped, so "a/./b" becomes "a/b", but a leading "./" is refused. A lone "." means the root
// itself and gives an empty path. Backslashes are kept as ordinary characters.
TEST(ReloadSourcePaths, NormalizeAsTheTableSays) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {".", ""},
        {"a", "a"},
        {"a/./b", "a/b"},
        {"a//b/", "a/b"},
        {"a\\b", "a\\b"},
        {".hidden", ".hidden"},
        {"", std::string(reload_path_empty_text)},
        {"./a", std::string(reload_path_outside_text)},
        {"a/../b", std::string(reload_path_outside_text)},
        {"..", std::string(reload_path_outside_text)},
        {"/etc", std::string(reload_path_absolute_text)},
    };
    for (const auto& each : cases) {
        const auto result = normalize_reload_path(each.path);
        EXPECT_EQ(result ? result->string() : result.error(), each.expected) << each.path;
    }
    EXPECT_EQ(failure_of(make_reload_source("relative/root", ".")), reload_root_relative_text);
    // The stored source keeps the path as it was given; "a/./b" is not shortened here.
    EXPECT_EQ(make_reload_source("/abs", "a/./b").value().path, "a/./b");
}

// The link leads to the same valid plugin folder, so its refusal shows that the root itself may
// not be a symbolic link.
TEST(ReloadSourceRoot, MustBeARealFolder) {
    testing::TemporaryFolder sources;
    put_text(sources / "real" / "manifest.json", R"({"id":"demo.root","name":"Root","apiVersion":1})");
    put_text(sources / "real" / "plugin.js", "export default 1;");
    std::filesystem::create_directory_symlink(sources / "real", sources / "link");
    EXPECT_TRUE(read_reload_source(records::ReloadSource{sources / "real", "."}).has_value());
    EXPECT_EQ(failure_of(read_reload_source(records::ReloadSource{sources / "link", "."})),
              reload_root_not_folder_text);
    EXPECT_EQ(failure_of(read_reload_source(records::GitSource{"https://example.com/r.git", "", "."})),
              not_reloadable_text);
}

}  // namespace
}  // namespace zuvo::plugin_manager
