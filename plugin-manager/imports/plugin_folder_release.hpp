#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/folder_listing.hpp"
#include "plugin-manager/imports/plugin_folder_files.hpp"
#include "plugin-manager/lib/release_signatures.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view incomplete_release_pair_text = "Incomplete signed plugin release pair";
inline constexpr std::string_view release_disappeared_text =
    "Signed plugin release disappeared during folder scan";
inline constexpr std::string_view artifact_file_name = "plugin.artifact.json";
inline constexpr std::string_view signature_file_name = "plugin.signature.json";
inline constexpr std::string_view manifest_file_name = "manifest.json";
inline constexpr std::string_view module_file_name = "plugin.js";
inline constexpr std::string_view readme_file_name = "README.md";
inline constexpr std::string_view icon_png_file_name = "icon.png";
inline constexpr std::string_view icon_jpg_file_name = "icon.jpg";

// The release of the plugin folder at `folder` below the open root: its signed pair when it has
// one (which wins over loose files), else the artifact built from its loose files.
std::expected<PluginRelease, std::string> read_plugin_folder_release(const platform::FileDescriptor& root,
                                                                     const std::filesystem::path& folder);
// The same for a plugin folder that is open already, with the listing the caller has just made of
// it, or none.
std::expected<PluginRelease, std::string> read_plugin_folder_release(
    const PluginFolderFiles& files, const std::vector<platform::FolderEntry>* listing);

// The artifact of the folder's loose files. Its README and icons are looked up in the listing, or,
// without one, in a listing made once the manifest and the module have been read.
std::expected<std::string, std::string> build_unsigned_plugin_artifact(
    const PluginFolderFiles& files, const std::vector<platform::FolderEntry>* listing);

// A listing that showed a pair file must end in a signed release: the pair vanishing between the
// listing and the read is reported rather than quietly read as loose files.
std::expected<PluginRelease, std::string> require_listed_release(PluginRelease release,
                                                                 bool listed_pair_file);

}  // namespace zuvo::plugin_manager
