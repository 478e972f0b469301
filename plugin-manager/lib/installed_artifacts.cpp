/*
 * Reads a stored plugin revision back from the profile folder and hands out its module code or its
 * declared host services. load_installed_artifact does the disk work: it checks the names, opens
 * the file, compares the digest, verifies a recorded release, then parses and validates.
 * open_installed_plugin puts the registry in front of it, so that just an enabled plugin at its
 * current revision is loaded. plugin_module_code and resolve_plugin_revision each take one part of
 * that result, while bundled pages are answered from catalog rows instead.
 */
#include "plugin-manager/lib/installed_artifacts.hpp"

#include "core/expected_macros.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/release_signatures.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

// Opening without following a link and then checking the open file leaves no moment in which a
// swapped-in link could be followed.
std::expected<platform::FileDescriptor, std::string> open_stored_file(const std::filesystem::path& path) {
    auto file = platform::open_no_follow(path, platform::OpenPurpose::ReadFile);
    if (!file) {
        // A no-follow open reports a link as this error code, so the user gets the plugin-specific
        // text instead of a general I/O message.
        if (file.error() == std::errc::too_many_symbolic_link_levels) {
            return std::unexpected(std::string(not_regular_or_link_text));
        }
        return std::unexpected(io_error_text(file.error()));
    }
    auto facts = platform::file_facts(*file);
    if (!facts) {
        return std::unexpected(io_error_text(facts.error()));
    }
    if (facts->kind == platform::PathKind::Folder) {
        return std::unexpected(std::string(not_regular_or_link_text));
    }
    if (facts->kind != platform::PathKind::File) {
        return std::unexpected(std::string(not_regular_text));
    }
    return std::move(*file);
}

// A manifest without a host block yields empty grants, so callers see "nothing declared" and not
// an error.
records::HostGrants grants_of(const records::Manifest& manifest) {
    return manifest.host.value_or(records::HostGrants{});
}

}  // namespace

std::filesystem::path plugin_artifacts_folder(const std::filesystem::path& profile_dir, std::string_view id) {
    return profile_dir / "artifacts" / std::string(id);
}

std::filesystem::path plugin_artifact_path(const std::filesystem::path& profile_dir, std::string_view id,
                                           std::string_view revision) {
    // The file stem is the SHA-256 hex digest of the content, which load_installed_artifact relies
    // on. Nothing is checked here, so a separator inside either name would lead to another folder.
    return plugin_artifacts_folder(profile_dir, id) / (std::string(revision) + ".json");
}

std::expected<records::Artifact, std::string> load_installed_artifact(
    const std::filesystem::path& profile_dir, std::string_view id, std::string_view revision,
    const std::optional<records::ReleaseEvent>& event) {
    // Both names become parts of a path, so they are checked before the path is built.
    ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(id));
    if (!is_revision_text(revision)) {
        return std::unexpected(std::string(invalid_artifact_revision_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto file, open_stored_file(plugin_artifact_path(profile_dir, id, revision)));
    ZUVO_ASSIGN_OR_RETURN(const auto bytes, plugin_read_bounded_file(std::move(file)));
    // A truncated or edited file no longer hashes to its own name and stops here, before the
    // parser sees it.
    if (plugin_sha256_hex(bytes) != revision) {
        return std::unexpected(std::string(integrity_failed_text));
    }
    if (event) {
        ZUVO_RETURN_IF_ERROR(verify_artifact_release(bytes, *event));
    }
    ZUVO_ASSIGN_OR_RETURN(auto artifact, records::parse_plugin_artifact_bytes(bytes));
    ZUVO_RETURN_IF_ERROR(validate_manifest(artifact.manifest));
    // The digest only ties the bytes to the revision. A valid artifact copied into another
    // plugin's folder would pass it and is caught by this comparison.
    if (artifact.manifest.id != id) {
        return std::unexpected(std::string(identity_mismatch_text));
    }
    return artifact;
}

std::expected<records::Artifact, std::string> open_installed_plugin(const PluginManager& manager,
                                                                    std::string_view id,
                                                                    std::string_view revision) {
    if (manager.safe_mode) {
        return std::unexpected(std::string(safe_mode_text));
    }
    // Held until return, so the registry entry and the artifact file are read under one lock, the
    // same one change_plugin takes to roll back or remove.
    ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
    ZUVO_ASSIGN_OR_RETURN(const auto registry, read_plugin_registry(manager.profile_dir));
    const auto entry = registry.installed.find(std::string(id));
    if (entry == registry.installed.end()) {
        return std::unexpected(std::string(not_installed_text));
    }
    // A page opened before an update still asks for the old revision; it is refused here even if
    // that file is still on disk.
    if (!entry->second.enabled || entry->second.current != revision) {
        return std::unexpected(std::string(stale_revision_text));
    }
    return load_installed_artifact(manager.profile_dir, id, revision, entry->second.current_signature);
}

std::expected<std::string, std::string> plugin_module_code(const PluginManager& manager, std::string_view id,
                                                           std::string_view revision) {
    ZUVO_ASSIGN_OR_RETURN(auto artifact, open_installed_plugin(manager, id, revision));
    return std::move(artifact.code);
}

std::expected<records::HostGrants, std::string> resolve_plugin_revision(const PluginManager& manager,
                                                                        std::string_view id,
                                                                        std::string_view revision) {
    if (revision == bundled_revision) {
        ZUVO_ASSIGN_OR_RETURN(const auto catalog, list_plugin_catalog(manager));
        for (const auto& entry : catalog.plugins) {
            // The source must match too, because an installed plugin's row carries "external" and
            // must not answer for a bundled page.
            if (entry.source == bundled_revision && entry.manifest.id == id && entry.enabled) {
                return grants_of(entry.manifest);
            }
        }
        return std::unexpected(std::string(bundled_unavailable_text));
    }
    // Safe mode is checked on this path only, so bundled pages still resolve while it is on.
    ZUVO_ASSIGN_OR_RETURN(const auto artifact, open_installed_plugin(manager, id, revision));
    return grants_of(artifact.manifest);
}

}  // namespace zuvo::plugin_manager
