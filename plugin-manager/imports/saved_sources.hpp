#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-manager/imports/import_preview.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/plugin_home.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view preview_expired_text =
    "This import preview expired. Choose the source again.";
inline constexpr std::string_view choose_listed_folder_text = "Choose a listed plugin folder";
inline constexpr std::string_view no_saved_folder_text = "Plugin has no saved folder source";
inline constexpr std::string_view saved_folder_lost_plugin_text =
    "The saved folder no longer contains this plugin at its installed path.";

// Installs the candidate at `path` of the held preview, recording where it came from: the folder
// and path of a folder import, the repository of a git import, nothing for a dropped folder.
std::expected<PluginCatalog, std::string> install_previewed_import(const PluginManager& manager,
                                                                   const ImportPreview& preview,
                                                                   std::string_view token,
                                                                   std::string_view path);

// Scans an installed plugin's saved folder again and narrows the preview to that plugin at its
// installed path, so its update can be reviewed and installed like any import.
std::expected<ImportPreview, std::string> preview_saved_folder_source(const PluginManager& manager,
                                                                      std::string_view id);

// The revision that the saved folder holds now.
std::expected<std::string, std::string> check_saved_folder_source(const PluginManager& manager,
                                                                  std::string_view id);

void keep_matching_import_candidate(std::vector<ImportCandidate>& candidates, std::string_view path,
                                    std::string_view id);

}  // namespace zuvo::plugin_manager
