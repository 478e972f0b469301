#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/release_signatures.hpp"
#include "plugin-manager/records/registry.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view publisher_changed_text =
    "Publisher changed or signed plugin became unsigned; remove and reinstall to change publisher";
inline constexpr std::string_view bundled_reload_text = "Bundled plugins cannot be reloaded from disk";
inline constexpr std::string_view disable_before_reload_text =
    "Disable the plugin before reloading it from disk";
inline constexpr std::string_view not_reloadable_text = "Plugin was not installed from a reloadable folder";
inline constexpr std::string_view reload_id_changed_text =
    "Reloaded plugin manifest ID changed; import it as a new plugin";
inline constexpr std::string_view host_access_changed_text =
    "Host access changed; use Load from folder to review it";
inline constexpr std::string_view reload_race_text =
    "Plugin changed while reload was reading from disk; try again";
inline constexpr std::string_view reload_root_not_folder_text = "Reload source root must be a regular folder";
inline constexpr std::string_view reload_path_empty_text = "Reload source path is empty";
inline constexpr std::string_view reload_path_absolute_text = "Reload source path must be relative";
inline constexpr std::string_view reload_path_outside_text = "Reload source path must stay inside its folder";
inline constexpr std::string_view reload_root_relative_text = "Reload source root must be absolute";

// Makes the checked release the plugin's current revision, keeping the one before it for a
// rollback, and answers the catalog. A new plugin starts disabled.
std::expected<PluginCatalog, std::string> install_import_candidate(
    const PluginManager& manager, const PluginRelease& release, std::optional<records::InstallSource> source);

// Reads a disabled plugin again from the folder it was installed from. The folder is read without
// the registry lock, so the registry is looked at again before anything is written.
std::expected<PluginCatalog, std::string> reload_plugin_from_folder(const PluginManager& manager,
                                                                    std::string_view id);
// The same, calling `between_looks` after the folder was read and before the registry is looked
// at again, so that another change can be made in that gap on purpose.
std::expected<PluginCatalog, std::string> reload_plugin_from_folder(
    const PluginManager& manager, std::string_view id, const std::function<void()>& between_looks);

std::expected<PluginRelease, std::string> read_reload_source(const records::InstallSource& source);

// The relative path to read below the root; empty for the root itself. Only "/" separates
// components here, so a "\" is part of a name.
std::expected<std::filesystem::path, std::string> normalize_reload_path(std::string_view path);

// Both parts kept as given, once they are known to be usable.
std::expected<records::ReloadSource, std::string> make_reload_source(const std::filesystem::path& root,
                                                                     std::string_view path);

}  // namespace zuvo::plugin_manager
