/*
 * Exercises the plugin catalog, its management actions, the loading of stored modules and registry
 * recovery against a real profile folder. Tests typically write a registry with its artifact
 * files, damage or change something on disk, then compare both the returned catalog and the files
 * left behind. The registry says which revision is current, while the artifact file supplies the
 * code and grants, so the two are altered separately to show which check catches what.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/atomic_file.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/registry_recovery.hpp"
#include "plugin-manager/lib/tests/plugin_profile.hpp"
#include "testing/test_files.hpp"

namespace {

using namespace zuvo::plugin_manager;
using zuvo::plugin_manager::test_support::PluginProfile;

class CatalogProfile : public PluginProfile {
protected:
    // The reference points into the catalog passed in, so it must not be used after that catalog
    // is destroyed or assigned again. A missing id records a failure and answers the first row,
    // which lets the test continue but needs a catalog that is not empty.
    const PluginCatalogEntry& row(const PluginCatalog& catalog, std::string_view id) {
        for (const auto& entry : catalog.plugins) {
            if (entry.manifest.id == id) {
                return entry;
            }
        }
        ADD_FAILURE() << "no row for " << id;
        return catalog.plugins.front();
    }

    // Answers an empty string when the action unexpectedly succeeds, so a comparison with the
    // expected text fails as well, without error() being called on a value.
    std::string failure(std::string_view action, std::string_view id) {
        auto changed = change_plugin(manager(), action, id);
        EXPECT_FALSE(changed.has_value()) << action << " " << id;
        return changed ? std::string() : changed.error();
    }
};

TEST_F(CatalogProfile, FreshHomeListsBuiltInPagesAndCreatesTheProfileOnFirstLock) {
    EXPECT_FALSE(std::filesystem::exists(profile_dir()));
    const auto catalog = list_plugin_catalog(manager()).value();
    EXPECT_TRUE(std::filesystem::is_directory(profile_dir()));
    EXPECT_EQ(std::filesystem::file_size(profile_dir() / "registry.lock"), 0u);
    // Listing creates the folder and the lock file but writes no registry; a missing one reads as
    // empty.
    EXPECT_FALSE(std::filesystem::exists(profile_dir() / "registry.json"));
    EXPECT_EQ(catalog.profile, "default");
    EXPECT_EQ(catalog.location, profile_dir().string());
    ASSERT_EQ(catalog.plugins.size(), 28u);
    EXPECT_EQ(catalog.plugins.front().manifest.id, "zuvo.huddles");
    EXPECT_EQ(catalog.plugins.back().manifest.id, "zuvo.relay-notes");
    std::set<std::string> off;
    for (const auto& entry : catalog.plugins) {
        EXPECT_EQ(entry.source, "bundled");
        EXPECT_EQ(entry.revision, "bundled");
        if (!entry.enabled) {
            off.insert(entry.manifest.id);
        }
    }
    // The ids that start disabled. The other 23 are on without any override being stored.
    EXPECT_EQ(off, (std::set<std::string>{"zuvo.todos", "zuvo.usage", "zuvo.goose", "zuvo.pi",
                                          "zuvo.relay-notes"}));
}

TEST_F(CatalogProfile, ExternalRowsShowSignatureStateAndStoredFileProblems) {
    records::Registry registry;
    auto signed_entry = installed("acme.signed", "export default 'signed';", true);
    // The current revision is signed and the older one is not, which is what blocks the rollback
    // below.
    add_previous("acme.signed", signed_entry, "export default 'old';", false);
    registry.installed["acme.signed"] = signed_entry;
    auto deleted = installed("acme.deleted", "export default 'deleted';", false);
    registry.installed["acme.deleted"] = deleted;
    auto tampered = installed("acme.tampered", "export default 'tampered';", true);
    // Changed after signing, so the recomputed id no longer matches. The signature is checked
    // before the rule on empty content, which is why the signature text is expected.
    tampered.current_signature->content = "changed";
    registry.installed["acme.tampered"] = tampered;
    write_registry(registry);
    // Only the file goes. The registry still lists the plugin, so its row has to remain and carry
    // the error.
    std::filesystem::remove(plugin_artifact_path(profile_dir(), "acme.deleted", deleted.current));

    const auto catalog = list_plugin_catalog(manager()).value();
    // The 28 built-in rows come first and the three installed plugins follow, with acme.deleted
    // leading them by id.
    ASSERT_EQ(catalog.plugins.size(), 31u);
    EXPECT_EQ(catalog.plugins[28].manifest.id, "acme.deleted");
    const auto& good = row(catalog, "acme.signed");
    EXPECT_EQ(good.source, "external");
    EXPECT_TRUE(good.has_signature);
    EXPECT_EQ(good.publisher, zuvo::text::hex_encode(signed_entry.current_signature->pubkey.bytes));
    EXPECT_EQ(good.error, std::nullopt);
    EXPECT_EQ(good.rollback_blocked_reason, "Cannot roll back a signed plugin to an unsigned revision");
    const auto& missing = row(catalog, "acme.deleted");
    EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
    EXPECT_EQ(missing.publisher, std::nullopt);
    const auto& bad = row(catalog, "acme.tampered");
    EXPECT_EQ(bad.error, "Invalid plugin release event ID or signature");
    // The event still names a key, but a publisher is not shown when its signature does not hold.
    EXPECT_EQ(bad.publisher, std::nullopt);

    // Enabling opens the stored artifact too, so a plugin whose file is gone cannot be switched
    // on.
    EXPECT_EQ(failure("enable", "acme.deleted"), "No such file or directory (os error 2)");
    EXPECT_EQ(failure("rollback", "acme.signed"), "Cannot roll back a signed plugin to an unsigned revision");
}

TEST_F(CatalogProfile, RowsAreWrittenUnderTheirFieldNamesLeavingOutWhatIsAbsent) {
    records::Registry registry;
    auto entry = installed("acme.gone", "export default 'gone';", false);
    // The recorded source is what makes the row reloadable and fills updateSource.
    entry.current_source = records::ReloadSource{"/plugins", "gone"};
    registry.installed["acme.gone"] = entry;
    write_registry(registry);
    std::filesystem::remove(plugin_artifact_path(profile_dir(), "acme.gone", entry.current));
    const auto catalog = list_plugin_catalog(manager()).value();
    std::string text;
    zuvo::json::Writer writer(text);
    // The sole installed plugin comes after the built-in rows, so it is the last one.
    zuvo::json::Codec<PluginCatalogEntry>::write(writer, catalog.plugins.back());
    // Absent values such as previous and publisher leave no key at all, not a null. The last raw
    // string needs its own delimiter because the error text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(
        text,
        R"({"manifest":{"id":"acme.gone","name":"Sample acme.gone","apiVersion":1},"source":"external",)"
        R"("enabled":true,"revision":")" +
            entry.current +
            R"(","hasSignature":false,"reloadable":true,"updateSource":{"root":"/plugins","path":"gone"},)"
            R"j("error":"No such file or directory (os error 2)"})j");
}

TEST_F(CatalogProfile, ActionsRefuseInTheirOrder) {
    records::Registry registry;
    // Installed without a previous revision, so that rollback gets past the earlier checks and
    // fails on that alone.
    registry.installed["acme.lonely"] = installed("acme.lonely", "export default 2;", false);
    write_registry(registry);
    // The pairs fix the order of the checks. "ENABLE" on a bundled page gets the text for bundled
    // pages, and only on an installed plugin is it called unknown. Action names are therefore
    // case-sensitive, and the kind of plugin is settled before the action is.
    const struct {
        std::string_view action;
        std::string_view id;
        std::string_view text;
    } cases[] = {
        {"enable", "Acme", "Invalid identifier (use lowercase letters, digits, dots or hyphens)"},
        {"disable", "zuvo.mentions", "Built-in conversation features cannot be managed as plugins"},
        {"disable", "zuvo.channels", "Channels is required and cannot be disabled"},
        {"rollback", "zuvo.todos", "Bundled pages can only be enabled or disabled"},
        {"ENABLE", "zuvo.todos", "Bundled pages can only be enabled or disabled"},
        {"ENABLE", "acme.lonely", "Unknown management action"},
        {"enable", "acme.absent", "Plugin is not installed"},
        {"rollback", "acme.lonely", "No previous revision"},
    };
    // Compared as raw bytes at the end, so a refused action may not even rewrite the registry with
    // equal content.
    const auto before = zuvo::testing::read_file(profile_dir() / "registry.json");
    for (const auto& each : cases) {
        EXPECT_EQ(failure(each.action, each.id), each.text) << each.action << " " << each.id;
    }
    EXPECT_EQ(zuvo::testing::read_file(profile_dir() / "registry.json"), before);
}

TEST_F(CatalogProfile, ConversationFeatureIsRefusedBeforeAnUnreadableRegistry) {
    std::filesystem::create_directories(profile_dir());
    zuvo::testing::write_file(profile_dir() / "registry.json", "{ not json");
    // This refusal depends on the id alone and so comes before the registry is read.
    EXPECT_EQ(failure("disable", "zuvo.emoji"),
              "Built-in conversation features cannot be managed as plugins");
    // An ordinary built-in page needs the registry and fails on it. The parser's wording is left
    // open.
    EXPECT_NE(failure("disable", "zuvo.todos"), "");
}

TEST_F(CatalogProfile, BuiltInOverridesAreWrittenExplicitly) {
    // Channels is already on, yet enabling it is accepted and stored, as the comparison with the
    // file below shows.
    EXPECT_TRUE(change_plugin(manager(), "enable", "zuvo.channels").has_value());
    auto catalog = change_plugin(manager(), "enable", "zuvo.pi").value();
    EXPECT_TRUE(row(catalog, "zuvo.pi").enabled);
    catalog = change_plugin(manager(), "disable", "zuvo.huddles").value();
    EXPECT_FALSE(row(catalog, "zuvo.huddles").enabled);
    const auto registry = registry_on_disk();
    EXPECT_EQ(
        registry.bundled_overrides,
        (std::map<std::string, bool>{{"zuvo.channels", true}, {"zuvo.huddles", false}, {"zuvo.pi", true}}));
}

TEST_F(CatalogProfile, EnableDisableRollbackAndRemoveAnInstalledPlugin) {
    records::Registry registry;
    auto entry = installed("acme.notes", "export default 'new';", false);
    // Here the older revision is the signed one, and going from unsigned to signed is allowed.
    add_previous("acme.notes", entry, "export default 'old';", true);
    // Starts disabled so that enabling makes a visible difference.
    entry.enabled = false;
    registry.installed["acme.notes"] = entry;
    write_registry(registry);

    auto catalog = change_plugin(manager(), "enable", "acme.notes").value();
    EXPECT_TRUE(row(catalog, "acme.notes").enabled);
    catalog = change_plugin(manager(), "rollback", "acme.notes").value();
    // Refers into the current catalog, so it is read before the next assignment replaces that
    // catalog.
    const auto& rolled = row(catalog, "acme.notes");
    EXPECT_EQ(rolled.revision, *entry.previous);
    // Rolling back uses up the previous revision; the one just left is not kept as a new previous.
    EXPECT_EQ(rolled.previous, std::nullopt);
    EXPECT_TRUE(rolled.has_signature);
    EXPECT_TRUE(rolled.enabled);
    // The signature has to move together with its revision, or the next load would check the old
    // code against the wrong event.
    EXPECT_EQ(registry_on_disk().installed.at("acme.notes").current_signature, entry.previous_signature);
    EXPECT_EQ(plugin_module_code(manager(), "acme.notes", *entry.previous).value(), "export default 'old';");

    catalog = change_plugin(manager(), "disable", "acme.notes").value();
    EXPECT_FALSE(row(catalog, "acme.notes").enabled);
    EXPECT_TRUE(change_plugin(manager(), "remove", "acme.notes").has_value());
    // Removal deletes the stored artifacts as well as the registry entry.
    EXPECT_FALSE(std::filesystem::exists(plugin_artifacts_folder(profile_dir(), "acme.notes")));
    EXPECT_EQ(failure("remove", "acme.notes"), "Plugin is not installed");
}

TEST_F(CatalogProfile, StoredArtifactsAreCheckedOnEveryOpen) {
    records::Registry registry;
    auto entry = installed("acme.tools", "export default 'tools';", true);
    // Set only in the registry entry, after the artifact was stored, so the registry and the file
    // disagree about the grants.
    entry.manifest.host = records::HostGrants{};
    entry.manifest.host->mcp = true;
    registry.installed["acme.tools"] = entry;
    auto other = installed("acme.other", "export default 'other';", false);
    registry.installed["acme.other"] = other;
    write_registry(registry);
    const auto path = plugin_artifact_path(profile_dir(), "acme.tools", entry.current);
    const auto good_bytes = zuvo::testing::read_file(path);

    // The stored manifest has no host block: the file, not the registry, decides the grants.
    EXPECT_EQ(resolve_plugin_revision(manager(), "acme.tools", entry.current).value(), records::HostGrants{});
    EXPECT_EQ(resolve_plugin_revision(safe_manager(), "acme.tools", entry.current).error(),
              "External plugins are disabled in safe mode");
    // This goes through the registry first, where the text is simply not the current revision.
    // Loading directly, as below, reaches the check of the revision's form.
    EXPECT_EQ(resolve_plugin_revision(manager(), "acme.tools", std::string(64, 'A')).error(),
              "Plugin was disabled or updated; refresh the catalog");
    // Capital letters are not the form of a revision, even though they are hexadecimal digits.
    EXPECT_EQ(
        load_installed_artifact(profile_dir(), "acme.tools", std::string(64, 'A'), std::nullopt).error(),
        "Invalid artifact revision");
    EXPECT_EQ(
        load_installed_artifact(profile_dir(), "acme.tools", std::string(63, 'a'), std::nullopt).error(),
        "Invalid artifact revision");

    // The copy holds the right bytes, so the link itself is what gets refused, not its content.
    const auto copy = profile_dir() / "copy.json";
    zuvo::testing::write_file(copy, good_bytes);
    std::filesystem::remove(path);
    std::filesystem::create_symlink(copy, path);
    EXPECT_EQ(plugin_module_code(manager(), "acme.tools", entry.current).error(),
              "Plugin files must be regular files, not symbolic links");

    std::filesystem::remove(path);
    auto changed = good_bytes;
    // Flips one bit near the end. The length stays the same and the digest does not.
    changed[changed.size() - 3] ^= 1;
    zuvo::testing::write_file(path, changed);
    EXPECT_EQ(plugin_module_code(manager(), "acme.tools", entry.current).error(),
              "Installed artifact failed its integrity check; reinstall or roll back");

    // A well-formed artifact of another plugin, whose digest does not match the revision this file
    // is named after.
    zuvo::testing::write_file(
        path, zuvo::testing::read_file(plugin_artifact_path(profile_dir(), "acme.other", other.current)));
    EXPECT_EQ(plugin_module_code(manager(), "acme.tools", entry.current).error(),
              "Installed artifact failed its integrity check; reinstall or roll back");

    // Stored under its own digest, so the integrity check passes and only the id inside the
    // manifest is wrong.
    const auto foreign = test_support::artifact_bytes("acme.other", "export default 'foreign';");
    const auto foreign_revision = store_artifact("acme.tools", foreign);
    EXPECT_EQ(load_installed_artifact(profile_dir(), "acme.tools", foreign_revision, std::nullopt).error(),
              "Artifact identity mismatch");

    std::filesystem::remove(path);
    zuvo::testing::write_file(path, good_bytes);
    // The file is intact again. The event's time is part of its id, so one second more is enough
    // to break the signature.
    registry.installed["acme.tools"].current_signature->created_at += 1;
    write_registry(registry);
    EXPECT_EQ(plugin_module_code(manager(), "acme.tools", entry.current).error(),
              "Invalid plugin release event ID or signature");
}

TEST_F(CatalogProfile, BuiltInPagesResolveFromTheCatalogInSafeModeToo) {
    // Safe mode turns off external plugins only, so a built-in page still resolves.
    const auto agents = resolve_plugin_revision(safe_manager(), "zuvo.agents", "bundled").value();
    EXPECT_TRUE(agents.mcp);
    ASSERT_EQ(agents.processes.size(), 1u);
    // With a shell's -c, the word after the script becomes $0. "attention" therefore only fills
    // that place, and arguments added after it are what "$@" runs.
    EXPECT_EQ(agents.processes[0].args, (std::vector<std::string>{"-c", "exec \"$@\"", "attention"}));
    // A page that asks for nothing resolves to empty grants, not to an error.
    EXPECT_EQ(resolve_plugin_revision(manager(), "zuvo.huddles", "bundled").value(), records::HostGrants{});
    // Off by default, with no override in this profile.
    EXPECT_EQ(resolve_plugin_revision(manager(), "zuvo.pi", "bundled").error(),
              "Bundled plugin is disabled or unavailable");
    // The word "bundled" does not let an id outside the built-in list through.
    EXPECT_EQ(resolve_plugin_revision(manager(), "acme.tools", "bundled").error(),
              "Bundled plugin is disabled or unavailable");
    EXPECT_EQ(resolve_plugin_revision(manager(), "acme.tools", std::string(64, 'a')).error(),
              "Plugin is not installed");
}

TEST_F(CatalogProfile, RecoveryKeepsEachOldRegistryAndStartsOver) {
    // Nothing exists to keep yet, so this first recovery leaves no backup and only writes an empty
    // registry.
    EXPECT_EQ(recover_plugin_registry(manager()).value().plugins.size(), 28u);
    const auto empty = zuvo::testing::read_file(profile_dir() / "registry.json");
    EXPECT_EQ(empty.size(), 89u) << empty;
    // The length is given because the text contains a zero byte, which would otherwise cut it
    // short. The byte 0xFF makes it invalid UTF-8, so the backup has to be a copy of raw bytes.
    const auto broken = std::string("\xFF{ broken \x00 registry", 20);
    zuvo::testing::write_file(profile_dir() / "registry.json", broken);
    EXPECT_FALSE(list_plugin_catalog(manager()).has_value());
    EXPECT_EQ(recover_plugin_registry(manager()).value().plugins.size(), 28u);
    // The second recovery in a row sets aside the valid empty registry written by the one before,
    // so two backups are expected in the end.
    EXPECT_EQ(recover_plugin_registry(manager()).value().plugins.size(), 28u);
    std::vector<std::string> backups;
    for (const auto& file : std::filesystem::directory_iterator(profile_dir())) {
        const auto name = file.path().filename().string();
        if (name.starts_with("registry-backup-")) {
            EXPECT_EQ(name.size(), std::string("registry-backup-XXXXXX.json").size());
            backups.push_back(zuvo::testing::read_file(file.path()));
        }
        EXPECT_FALSE(name.starts_with(".tmp")) << name;
    }
    // A folder is listed in no fixed order. Strings compare by unsigned bytes, so the text
    // starting with 0xFF sorts last.
    std::sort(backups.begin(), backups.end());
    EXPECT_EQ(backups, (std::vector<std::string>{empty, broken}));
}

TEST_F(CatalogProfile, RecoveryMovesALinkedRegistryAsideWithoutFollowingIt) {
    ASSERT_TRUE(list_plugin_catalog(manager()).has_value());
    // Lies outside the profile folder, so following the link would touch a file the profile does
    // not own.
    const auto elsewhere = profile_dir().parent_path() / "elsewhere.json";
    zuvo::testing::write_file(elsewhere, "not the registry");
    std::filesystem::remove(profile_dir() / "registry.json");
    std::filesystem::create_symlink(elsewhere, profile_dir() / "registry.json");
    // A linked registry is refused when read, which is the state recovery has to get the user out
    // of.
    const auto blocked = list_plugin_catalog(manager());
    ASSERT_FALSE(blocked.has_value());

    const auto recovered = recover_plugin_registry(manager());
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    EXPECT_EQ(recovered->plugins.size(), 28u);
    EXPECT_FALSE(std::filesystem::is_symlink(profile_dir() / "registry.json"));
    EXPECT_EQ(registry_on_disk(), zuvo::plugin_manager::records::Registry{});
    // Neither the move nor the new registry may reach the link's target.
    EXPECT_EQ(zuvo::testing::read_file(elsewhere), "not the registry");
    std::vector<std::filesystem::path> kept_links;
    for (const auto& file : std::filesystem::directory_iterator(profile_dir())) {
        if (file.path().filename().string().starts_with("registry-backup-")) {
            EXPECT_TRUE(file.is_symlink()) << file.path();
            kept_links.push_back(std::filesystem::read_symlink(file.path()));
        }
    }
    // The backup is the link itself, still pointing to the same place, and there is exactly one.
    EXPECT_EQ(kept_links, std::vector<std::filesystem::path>{elsewhere});
}

TEST_F(CatalogProfile, ChangesRenamedIntoPlaceAreSavedEvenWhenTheFolderFlushFails) {
    ASSERT_TRUE(list_plugin_catalog(manager()).has_value());
    zuvo::testing::write_file(profile_dir() / "registry.json", "broken");
    // Folder flushes fail for as long as this object lives, which covers both calls below.
    const zuvo::platform::FolderFlushFailureForTesting flush_fails(std::make_error_code(std::errc::io_error));
    ::testing::internal::CaptureStderr();
    // By the time the folder is flushed the new file has already been renamed into place.
    // Reporting a failure then would tell the user that a change was lost although it is on disk.
    const auto recovered = recover_plugin_registry(manager());
    const auto disabled = change_plugin(manager(), "disable", "zuvo.agents");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    ASSERT_TRUE(disabled.has_value()) << disabled.error();
    // Read back from the file, so the success reported above is matched by what was stored.
    EXPECT_EQ(registry_on_disk().bundled_overrides.at("zuvo.agents"), false);
}

}  // namespace
