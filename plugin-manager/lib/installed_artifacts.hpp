#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/records/artifact.hpp"
#include "plugin-manager/records/host_grants.hpp"
#include "plugin-manager/records/release_event.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view not_regular_or_link_text =
    "Plugin files must be regular files, not symbolic links";
inline constexpr std::string_view not_regular_text = "Plugin files must be regular files";
inline constexpr std::string_view integrity_failed_text =
    "Installed artifact failed its integrity check; reinstall or roll back";
inline constexpr std::string_view identity_mismatch_text = "Artifact identity mismatch";
inline constexpr std::string_view safe_mode_text = "External plugins are disabled in safe mode";
inline constexpr std::string_view not_installed_text = "Plugin is not installed";
inline constexpr std::string_view stale_revision_text = "Plugin was disabled or updated; refresh the catalog";
inline constexpr std::string_view bundled_unavailable_text = "Bundled plugin is disabled or unavailable";

std::filesystem::path plugin_artifacts_folder(const std::filesystem::path& profile_dir, std::string_view id);
std::filesystem::path plugin_artifact_path(const std::filesystem::path& profile_dir, std::string_view id,
                                           std::string_view revision);

// Reads a stored revision back with every check: no link, a regular file, its digest, its
// signature when one was recorded, its manifest and its identity. Takes no lock.
std::expected<records::Artifact, std::string> load_installed_artifact(
    const std::filesystem::path& profile_dir, std::string_view id, std::string_view revision,
    const std::optional<records::ReleaseEvent>& event);

// The artifact of an enabled external plugin at its current revision, checked under the lock.
std::expected<records::Artifact, std::string> open_installed_plugin(const PluginManager& manager,
                                                                    std::string_view id,
                                                                    std::string_view revision);

std::expected<std::string, std::string> plugin_module_code(const PluginManager& manager, std::string_view id,
                                                           std::string_view revision);

// The host services the plugin at that revision declares; "bundled" asks for a built-in page.
// Asked before every host request, so nothing is cached.
std::expected<records::HostGrants, std::string> resolve_plugin_revision(const PluginManager& manager,
                                                                        std::string_view id,
                                                                        std::string_view revision);

}  // namespace zuvo::plugin_manager
