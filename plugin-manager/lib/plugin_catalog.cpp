/*
 * Lists bundled and installed plugins as catalog rows and applies management actions to the
 * registry. change_plugin follows a fixed path: take the lock, read the registry, change it in
 * memory, write it back, then delete files if the action was a removal. Bundled plugins change
 * only through an override flag, while installed ones go through change_installed and, for
 * rollback, roll_back. Both public functions end in a fresh listing, which takes the lock for the
 * registry read alone.
 */
#include "plugin-manager/lib/plugin_catalog.hpp"

#include <system_error>

#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/text/utf8.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/release_signatures.hpp"

namespace zuvo::plugin_manager {
namespace {

// The display form of a path: bytes that are not UTF-8 become U+FFFD.
std::string display_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto length = text::utf8_sequence_length(bytes.data() + index, bytes.data() + bytes.size());
        // Zero means no valid sequence starts here. Skipping one byte at a time gives each bad
        // byte its own U+FFFD: the bytes 61 FF 62 become "a", the replacement character and "b",
        // five bytes in all.
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++index;
            continue;
        }
        text.append(bytes, index, length);
        index += length;
    }
    return text;
}

PluginCatalogEntry external_row(const std::filesystem::path& profile_dir, const std::string& id,
                                const records::Installed& entry) {
    PluginCatalogEntry row;
    row.manifest = entry.manifest;
    row.source = std::string(external_source);
    row.enabled = entry.enabled;
    row.revision = entry.current;
    row.previous = entry.previous;
    row.has_signature = entry.current_signature.has_value();
    // The same rule roll_back enforces, worked out ahead so that the row can explain the refusal.
    // It needs a previous revision; without one there is nothing to block.
    if (entry.current_signature && entry.previous && !entry.previous_signature) {
        row.rollback_blocked_reason = std::string(signed_to_unsigned_text);
    }
    row.reloadable =
        entry.current_source && std::holds_alternative<records::ReloadSource>(*entry.current_source);
    row.update_source = entry.current_source;
    row.readme_revision = entry.readme_revision;
    row.icon_png_revision = entry.icon_png_revision;
    row.icon_jpg_revision = entry.icon_jpg_revision;
    // Looks only for the presence of the file, without following a link. Its content is not hashed
    // here; that happens when the artifact is loaded.
    const auto kind = platform::path_kind_no_follow(plugin_artifact_path(profile_dir, id, entry.current));
    if (!kind || *kind == platform::PathKind::Missing) {
        // A lookup that succeeds but finds nothing carries no error code, so the usual "no such
        // file" code is supplied for the text.
        row.error =
            io_error_text(kind ? std::make_error_code(std::errc::no_such_file_or_directory) : kind.error());
        return row;
    }
    if (entry.current_signature) {
        // Verification uses the revision and the recorded event, not the file's bytes, so listing
        // does not read artifacts. A failure becomes the row's error and leaves the publisher
        // empty.
        auto publisher = verify_plugin_release(entry.current, *entry.current_signature);
        if (publisher) {
            row.publisher = std::move(*publisher);
        } else {
            row.error = std::move(publisher.error());
        }
    }
    return row;
}

std::expected<void, std::string> change_bundled(records::Registry& registry, std::string_view action,
                                                std::string_view id) {
    if (action == "enable") {
        // The override is stored even when it equals the plugin's default state.
        registry.bundled_overrides[std::string(id)] = true;
        return {};
    }
    if (action == "disable") {
        if (id == channels_plugin_id) {
            return failure(channels_required_text);
        }
        registry.bundled_overrides[std::string(id)] = false;
        return {};
    }
    return failure(bundled_actions_text);
}

// Hashes the text as the artifact holds it, so an icon's digest covers its base64 form and not the
// decoded image. Absent text gives no digest.
std::optional<std::string> digest_of(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return plugin_sha256_hex(*text);
}

std::expected<void, std::string> roll_back(const std::filesystem::path& profile_dir, const std::string& id,
                                           records::Installed& entry) {
    if (!entry.previous) {
        return failure(no_previous_revision_text);
    }
    // Only the step from signed to unsigned is refused; unsigned to unsigned and unsigned to
    // signed may go ahead.
    if (entry.current_signature && !entry.previous_signature) {
        return failure(signed_to_unsigned_text);
    }
    // The previous revision passes every load check before the entry is touched, so a damaged file
    // leaves the current revision in place.
    ZUVO_ASSIGN_OR_RETURN(
        auto artifact, load_installed_artifact(profile_dir, id, *entry.previous, entry.previous_signature));
    // Previous values move into the current fields and leave empty ones behind. With current B and
    // previous A, the result is current A and no previous, so a second rollback fails and B is not
    // remembered.
    entry.current = *std::exchange(entry.previous, std::nullopt);
    entry.current_signature = std::exchange(entry.previous_signature, std::nullopt);
    entry.current_source = std::exchange(entry.previous_source, std::nullopt);
    // The registry keeps these digests and the manifest for the current revision only, so they are
    // derived again from the artifact just loaded.
    entry.readme_revision = digest_of(artifact.readme);
    entry.icon_png_revision = digest_of(artifact.icon_png);
    entry.icon_jpg_revision = digest_of(artifact.icon_jpg);
    entry.manifest = std::move(artifact.manifest);
    return {};
}

std::expected<void, std::string> change_installed(const std::filesystem::path& profile_dir,
                                                  records::Registry& registry, std::string_view action,
                                                  const std::string& id) {
    const auto found = registry.installed.find(id);
    if (found == registry.installed.end()) {
        return failure(not_installed_text);
    }
    auto& entry = found->second;
    if (action == "enable") {
        // Loaded only for its checks; the artifact is dropped. A plugin with a damaged or missing
        // file cannot be enabled, while disabling below needs no file and still works.
        ZUVO_RETURN_IF_ERROR(
            load_installed_artifact(profile_dir, id, entry.current, entry.current_signature));
        entry.enabled = true;
        return {};
    }
    if (action == "disable") {
        entry.enabled = false;
        return {};
    }
    if (action == "remove") {
        // Ends the life of entry, which refers into the map. The files stay until change_plugin
        // has written the registry.
        registry.installed.erase(found);
        return {};
    }
    if (action == "rollback") {
        return roll_back(profile_dir, id, entry);
    }
    return failure(unknown_action_text);
}

bool is_bundled_id(std::string_view id) {
    for (const auto& manifest : bundled_manifests()) {
        if (manifest.id == id) {
            return true;
        }
    }
    return false;
}

std::expected<void, std::string> remove_artifact_folder(const std::filesystem::path& profile_dir,
                                                        std::string_view id) {
    std::error_code error;
    // A folder that does not exist is not an error for remove_all, so removing a plugin whose
    // files are already gone succeeds.
    std::filesystem::remove_all(plugin_artifacts_folder(profile_dir, id), error);
    if (error) {
        return std::unexpected(std::string(cleanup_failed_prefix) + io_error_text(error));
    }
    return {};
}

}  // namespace

std::expected<PluginCatalog, std::string> list_plugin_catalog(const PluginManager& manager) {
    // Declared outside the block so that it outlives the lock. The file checks for the rows run
    // unlocked, and an artifact removed meanwhile shows up as an error in its row.
    records::Registry registry;
    {
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(registry, read_plugin_registry(manager.profile_dir));
    }
    PluginCatalog catalog{manager.profile, display_text(manager.profile_dir), {}};
    for (auto& manifest : bundled_manifests()) {
        PluginCatalogEntry row;
        // Reads the id before the next statement moves the manifest away.
        row.enabled = bundled_plugin_enabled(manifest.id, registry.bundled_overrides);
        row.manifest = std::move(manifest);
        row.source = std::string(bundled_revision);
        row.revision = std::string(bundled_revision);
        catalog.plugins.push_back(std::move(row));
    }
    for (const auto& [id, entry] : registry.installed) {
        catalog.plugins.push_back(external_row(manager.profile_dir, id, entry));
    }
    return catalog;
}

std::expected<PluginCatalog, std::string> change_plugin(const PluginManager& manager, std::string_view action,
                                                        std::string_view id) {
    ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(id));
    if (is_conversation_feature(id)) {
        return failure(conversation_feature_text);
    }
    {
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(auto registry, read_plugin_registry(manager.profile_dir));
        // Bundled ids are tested first, so an installed entry with the same id could not be
        // changed through here.
        if (is_bundled_id(id)) {
            ZUVO_RETURN_IF_ERROR(change_bundled(registry, action, id));
        } else {
            ZUVO_RETURN_IF_ERROR(change_installed(manager.profile_dir, registry, action, std::string(id)));
        }
        // A refused action returns before this line, leaving the registry on disk as it was.
        ZUVO_RETURN_IF_ERROR(write_plugin_registry(manager.profile_dir, registry));
        // Files go after the registry is written. If deletion fails, stray files remain but no
        // entry points to missing ones, and the error text says the plugin is already removed. A
        // bundled id cannot get here, since change_bundled refuses "remove".
        if (action == "remove") {
            ZUVO_RETURN_IF_ERROR(remove_artifact_folder(manager.profile_dir, id));
        }
    }
    // The block above has released the lock by now, because the listing takes it again itself.
    return list_plugin_catalog(manager);
}

}  // namespace zuvo::plugin_manager
