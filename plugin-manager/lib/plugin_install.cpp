/*
 * Turns a plugin release into the current revision of a registry entry, either from an import or
 * by reading the plugin's source folder again. Both ways check the release, then hold the registry
 * lock while they compare publishers, move the old revision to the previous one, store the
 * artifact and write the registry last. A reload takes the lock twice, with the folder read in
 * between, and repeats its checks the second time. The catalog is listed once the lock is
 * released.
 */
#include "plugin-manager/lib/plugin_install.hpp"

#include "core/expected_macros.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/imports/plugin_folder_release.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/registry_store.hpp"

namespace zuvo::plugin_manager {
namespace {

inline constexpr std::uint64_t default_max_output_bytes = 4096;

// The digests an installed entry keeps of the artifact's README and icons, as stored.
struct ArtifactRevisions {
    std::string current;
    std::optional<std::string> readme;
    std::optional<std::string> icon_png;
    std::optional<std::string> icon_jpg;
};

// An absent file stays absent, whereas an empty one gets a digest, so the two remain distinct in
// the entry.
std::optional<std::string> digest_if_present(const std::optional<std::string>& text) {
    return text ? std::optional(plugin_sha256_hex(*text)) : std::nullopt;
}

ArtifactRevisions revisions_of(const PluginRelease& release, const records::Artifact& artifact) {
    return {plugin_sha256_hex(release.artifact_bytes), digest_if_present(artifact.readme),
            digest_if_present(artifact.icon_png), digest_if_present(artifact.icon_jpg)};
}

// Once an entry is signed, every later revision must be signed by the same key.
std::expected<void, std::string> check_publisher(const records::Installed& entry,
                                                 const PluginRelease& release) {
    // An entry without a signature accepts a release from any publisher. Otherwise the key is
    // worked out from the stored signature and current digest, so this has to run before
    // rotate_revision moves both away.
    if (!entry.current_signature) {
        return {};
    }
    ZUVO_ASSIGN_OR_RETURN(const auto installed_publisher,
                          verify_plugin_release(entry.current, *entry.current_signature));
    if (release_publisher_hex(release) != installed_publisher) {
        return std::unexpected(std::string(publisher_changed_text));
    }
    return {};
}

// Installing B over current A with previous P leaves A as the previous revision, and the entry
// forgets P. Installing A over A changes nothing here; otherwise A would become its own previous
// revision and P would be lost for a rollback. After a rotation the current fields are moved-from
// until take_release and the caller fill them again.
void rotate_revision(records::Installed& entry, const std::string& new_revision) {
    if (new_revision == entry.current) {
        return;
    }
    entry.previous = std::move(entry.current);
    entry.previous_signature = std::move(entry.current_signature);
    entry.previous_source = std::move(entry.current_source);
}

// Leaves the enabled flag and the previous revision as they are, so an update does not switch a
// plugin on or off. The source is left to the caller, because an import and a reload set it
// differently.
void take_release(records::Installed& entry, const PluginRelease& release, records::Manifest manifest,
                  ArtifactRevisions revisions) {
    entry.manifest = std::move(manifest);
    entry.current = std::move(revisions.current);
    entry.current_signature = release.event;
    entry.readme_revision = std::move(revisions.readme);
    entry.icon_png_revision = std::move(revisions.icon_png);
    entry.icon_jpg_revision = std::move(revisions.icon_jpg);
}

std::expected<void, std::string> store_artifact(const PluginManager& manager, const std::string& id,
                                                const ArtifactRevisions& revisions,
                                                const PluginRelease& release) {
    return plugin_write_file_atomically(plugin_artifact_path(manager.profile_dir, id, revisions.current),
                                        release.artifact_bytes);
}

// Host access as a reload compares it: nothing declared is the empty declaration, and a command
// without an output limit has the default one.
records::HostGrants normalized_grants(const std::optional<records::HostGrants>& host) {
    auto grants = host.value_or(records::HostGrants{});
    // Works on a copy. A command with no limit and one that states 4096 therefore compare equal,
    // and adding the default to a manifest does not count as a change of access.
    for (auto& command : grants.commands) {
        if (!command.max_output_bytes) {
            command.max_output_bytes = default_max_output_bytes;
        }
    }
    return grants;
}

// What a reload copies out of the registry before it lets go of the lock. The digest and source
// show later whether the entry changed meanwhile; the identifier and host access are compared with
// the release read from the folder.
struct RememberedEntry {
    std::string current;
    records::InstallSource source;
    std::string id;
    std::optional<records::HostGrants> host;
};

std::expected<RememberedEntry, std::string> reloadable_entry(const records::Registry& registry,
                                                             std::string_view id) {
    const auto found = registry.installed.find(std::string(id));
    if (found == registry.installed.end()) {
        return std::unexpected(std::string(not_installed_text));
    }
    const auto& entry = found->second;
    // Checked before the source, so an enabled plugin without a source is reported as enabled.
    if (entry.enabled) {
        return std::unexpected(std::string(disable_before_reload_text));
    }
    if (!entry.current_source) {
        return std::unexpected(std::string(not_reloadable_text));
    }
    return RememberedEntry{entry.current, *entry.current_source, entry.manifest.id, entry.manifest.host};
}

}  // namespace

std::expected<PluginCatalog, std::string> install_import_candidate(
    const PluginManager& manager, const PluginRelease& release,
    std::optional<records::InstallSource> source) {
    ZUVO_ASSIGN_OR_RETURN(auto artifact, check_plugin_release(release));
    auto revisions = revisions_of(release, artifact);
    // A copy, because the manifest is moved into the entry before the identifier is used as the
    // registry key.
    const auto id = artifact.manifest.id;
    {
        // Taken before the registry is read and held until it is written, so that no other
        // holder's change is lost in between. Nothing inside this block may take the lock again:
        // each call opens its own handle and would wait for this one without end.
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(auto registry, read_plugin_registry(manager.profile_dir));
        records::Installed entry;
        if (const auto found = registry.installed.find(id); found != registry.installed.end()) {
            entry = found->second;
            ZUVO_RETURN_IF_ERROR(check_publisher(entry, release));
            rotate_revision(entry, revisions.current);
        }
        // The artifact is stored before the registry names it. If this write fails, the registry
        // on disk still describes the old revision; if the registry write fails, the new artifact
        // may remain without an entry naming it.
        ZUVO_RETURN_IF_ERROR(store_artifact(manager, id, revisions, release));
        take_release(entry, release, std::move(artifact.manifest), std::move(revisions));
        // Replaced even when no source was given, and the plugin then cannot be reloaded from a
        // folder.
        entry.current_source = std::move(source);
        registry.installed.insert_or_assign(id, std::move(entry));
        ZUVO_RETURN_IF_ERROR(write_plugin_registry(manager.profile_dir, registry));
    }
    return list_plugin_catalog(manager);
}

std::expected<PluginCatalog, std::string> reload_plugin_from_folder(const PluginManager& manager,
                                                                    std::string_view id) {
    return reload_plugin_from_folder(manager, id, [] {});
}

std::expected<PluginCatalog, std::string> reload_plugin_from_folder(
    const PluginManager& manager, std::string_view id, const std::function<void()>& between_looks) {
    ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(id));
    if (is_reserved_plugin_id(id)) {
        return std::unexpected(std::string(bundled_reload_text));
    }
    RememberedEntry remembered;
    {
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(const auto registry, read_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(remembered, reloadable_entry(registry, id));
    }
    ZUVO_ASSIGN_OR_RETURN(const auto release, read_reload_source(remembered.source));
    ZUVO_ASSIGN_OR_RETURN(auto artifact, check_plugin_release(release));
    // The registry is keyed by identifier, so a renamed plugin would land under the wrong key.
    if (artifact.manifest.id != remembered.id) {
        return std::unexpected(std::string(reload_id_changed_text));
    }
    // Any difference is refused, including a request for less access than before.
    if (normalized_grants(artifact.manifest.host) != normalized_grants(remembered.host)) {
        return std::unexpected(std::string(host_access_changed_text));
    }
    auto revisions = revisions_of(release, artifact);
    between_looks();
    {
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(auto registry, read_plugin_registry(manager.profile_dir));
        auto now = reloadable_entry(registry, id);
        if (!now) {
            // A source that went away in between is a race like any other change.
            return std::unexpected(now.error() == not_reloadable_text ? std::string(reload_race_text)
                                                                      : now.error());
        }
        // Both have to match. A new digest means another revision was installed during the folder
        // read, and a new source means the release in hand came from a folder the entry no longer
        // names.
        if (now->current != remembered.current || now->source != remembered.source) {
            return std::unexpected(std::string(reload_race_text));
        }
        // The lookup cannot fail, since reloadable_entry has just found this identifier in the
        // same registry.
        auto& entry = registry.installed.at(std::string(id));
        ZUVO_RETURN_IF_ERROR(check_publisher(entry, release));
        // rotate_revision moves the source to the previous revision when the digest changes, so a
        // copy is taken first and put back after take_release. Both revisions then name the same
        // folder.
        const auto kept_source = entry.current_source;
        rotate_revision(entry, revisions.current);
        ZUVO_RETURN_IF_ERROR(store_artifact(manager, remembered.id, revisions, release));
        take_release(entry, release, std::move(artifact.manifest), std::move(revisions));
        entry.current_source = kept_source;
        ZUVO_RETURN_IF_ERROR(write_plugin_registry(manager.profile_dir, registry));
    }
    return list_plugin_catalog(manager);
}

std::expected<PluginRelease, std::string> read_reload_source(const records::InstallSource& source) {
    const auto* folder = std::get_if<records::ReloadSource>(&source);
    if (folder == nullptr) {
        return std::unexpected(std::string(not_reloadable_text));
    }
    ZUVO_ASSIGN_OR_RETURN(const auto relative, normalize_reload_path(folder->path));
    // Looked at before opening, so that a missing root and one that is not a folder get different
    // messages.
    auto kind = platform::path_kind_no_follow(folder->root);
    if (!kind) {
        return std::unexpected(io_error_text(kind.error()));
    }
    if (*kind == platform::PathKind::Missing) {
        return std::unexpected(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (*kind != platform::PathKind::Folder) {
        return std::unexpected(std::string(reload_root_not_folder_text));
    }
    // The root can change after the look above, so the open refuses to follow links on its own
    // account.
    auto root = platform::open_no_follow(folder->root, platform::OpenPurpose::ReadFolder);
    if (!root) {
        return std::unexpected(io_error_text(root.error()));
    }
    return read_plugin_folder_release(*root, relative);
}

// Drops empty components and later "." ones: "a//b/./c/" gives a/b/c. "./a" is refused, and so is
// "a/../b", even though it would end up inside the root.
std::expected<std::filesystem::path, std::string> normalize_reload_path(std::string_view path) {
    if (path == ".") {
        return std::filesystem::path();
    }
    if (path.empty()) {
        return std::unexpected(std::string(reload_path_empty_text));
    }
    if (path.starts_with('/')) {
        return std::unexpected(std::string(reload_path_absolute_text));
    }
    std::filesystem::path relative;
    bool first = true;
    std::size_t start = 0;
    // The last component ends at the size of the text, which puts start one past it and ends the
    // loop. For "a/" start equals the size once, which substr allows, and the empty component is
    // skipped.
    while (start <= path.size()) {
        const auto slash = std::min(path.find('/', start), path.size());
        const auto component = path.substr(start, slash - start);
        start = slash + 1;
        const bool leading = first;
        first = false;
        // A "." is only dropped after the first component; leading, it is not a plain name.
        if (component.empty() || (component == "." && !leading)) {
            continue;
        }
        if (component == "." || component == "..") {
            return std::unexpected(std::string(reload_path_outside_text));
        }
        relative /= std::string(component);
    }
    if (relative.empty()) {
        return std::unexpected(std::string(reload_path_empty_text));
    }
    return relative;
}

std::expected<records::ReloadSource, std::string> make_reload_source(const std::filesystem::path& root,
                                                                     std::string_view path) {
    if (!root.is_absolute()) {
        return std::unexpected(std::string(reload_root_relative_text));
    }
    // Called just for its error, so a bad path is refused before it is stored. The text is kept
    // raw, which is why read_reload_source normalises it again.
    ZUVO_RETURN_IF_ERROR(normalize_reload_path(path));
    return records::ReloadSource{root, std::string(path)};
}

}  // namespace zuvo::plugin_manager
