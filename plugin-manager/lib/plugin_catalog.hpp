/*
 * Describes the plugin catalog as data that can be written as JSON, and declares the two
 * operations that produce it. A row joins what the registry records with what a look at the stored
 * file and signature showed at listing time. Since change_plugin answers with a whole new catalog,
 * a caller can replace its old copy instead of patching it.
 */
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/records/manifest.hpp"
#include "plugin-manager/records/registry.hpp"

namespace zuvo::plugin_manager {

// Marks rows of installed plugins; built-in rows carry the bundled revision text as their source
// instead.
inline constexpr std::string_view external_source = "external";
inline constexpr std::string_view conversation_feature_text =
    "Built-in conversation features cannot be managed as plugins";
inline constexpr std::string_view channels_required_text = "Channels is required and cannot be disabled";
// The answer to any other action on a bundled plugin, unknown ones included; unknown_action_text
// is for installed plugins.
inline constexpr std::string_view bundled_actions_text = "Bundled pages can only be enabled or disabled";
inline constexpr std::string_view unknown_action_text = "Unknown management action";
inline constexpr std::string_view no_previous_revision_text = "No previous revision";
// Serves both as the reason shown in a row and as the failure of a rollback tried anyway.
inline constexpr std::string_view signed_to_unsigned_text =
    "Cannot roll back a signed plugin to an unsigned revision";
// Followed by the I/O error text. By then the registry no longer lists the plugin, so repeating
// the removal reports that it is not installed.
inline constexpr std::string_view cleanup_failed_prefix = "Plugin removed, but artifact cleanup failed: ";

// One row of the catalog: a snapshot that refers to nothing in the registry.
struct PluginCatalogEntry {
    // For an installed plugin this is the registry's copy, so it can be shown even when the
    // artifact file is missing.
    records::Manifest manifest;
    std::string source;
    bool enabled = false;
    // The artifact's SHA-256 hex digest for an installed plugin, or the fixed bundled text for a
    // built-in one.
    std::string revision;
    std::optional<std::string> previous;
    // Says that a release event is recorded, not that it verified; a filled publisher shows the
    // latter.
    bool has_signature = false;
    std::optional<std::string> rollback_blocked_reason;
    bool reloadable = false;
    std::optional<records::InstallSource> update_source;
    // Set when the artifact file is missing or cannot be looked up, or when its release fails
    // verification. The other fields stay usable.
    std::optional<std::string> error;
    std::optional<std::string> publisher;
    // Digests of the README and icon texts in the current revision; each changes when its content
    // does and is absent when the plugin has none.
    std::optional<std::string> readme_revision;
    std::optional<std::string> icon_png_revision;
    std::optional<std::string> icon_jpg_revision;

    // The JSON keys are camelCase and differ from the member names. Optional fields without a
    // value are left out of the object, so readers must accept a missing key.
    static constexpr auto json_description = json::record(
        "PluginCatalogEntry", json::field("manifest", &PluginCatalogEntry::manifest),
        json::field("source", &PluginCatalogEntry::source),
        json::field("enabled", &PluginCatalogEntry::enabled),
        json::field("revision", &PluginCatalogEntry::revision),
        json::field("previous", &PluginCatalogEntry::previous).defaulted().omitted_when_absent(),
        json::field("hasSignature", &PluginCatalogEntry::has_signature),
        json::field("rollbackBlockedReason", &PluginCatalogEntry::rollback_blocked_reason)
            .defaulted()
            .omitted_when_absent(),
        json::field("reloadable", &PluginCatalogEntry::reloadable),
        json::field("updateSource", &PluginCatalogEntry::update_source).defaulted().omitted_when_absent(),
        json::field("error", &PluginCatalogEntry::error).defaulted().omitted_when_absent(),
        json::field("publisher", &PluginCatalogEntry::publisher).defaulted().omitted_when_absent(),
        json::field("readmeRevision", &PluginCatalogEntry::readme_revision).defaulted().omitted_when_absent(),
        json::field("iconPngRevision", &PluginCatalogEntry::icon_png_revision)
            .defaulted()
            .omitted_when_absent(),
        json::field("iconJpgRevision", &PluginCatalogEntry::icon_jpg_revision)
            .defaulted()
            .omitted_when_absent());
};

struct PluginCatalog {
    std::string profile;
    // Meant for display only: bytes that are not UTF-8 were replaced, so the text may not lead
    // back to the folder.
    std::string location;
    std::vector<PluginCatalogEntry> plugins;

    static constexpr auto json_description = json::record(
        "PluginCatalog", json::field("profile", &PluginCatalog::profile),
        json::field("location", &PluginCatalog::location), json::field("plugins", &PluginCatalog::plugins));
};

// Built-in rows in their fixed order, then installed plugins by identifier. Problems with one
// plugin's stored files show in its row and never fail the listing.
std::expected<PluginCatalog, std::string> list_plugin_catalog(const PluginManager& manager);

// "enable", "disable", "rollback" or "remove" one plugin under the lock; answers the catalog
// listed afterwards.
std::expected<PluginCatalog, std::string> change_plugin(const PluginManager& manager, std::string_view action,
                                                        std::string_view id);

}  // namespace zuvo::plugin_manager
