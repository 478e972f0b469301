#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/lock_file.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view invalid_identifier_text =
    "Invalid identifier (use lowercase letters, digits, dots or hyphens)";
inline constexpr std::string_view no_application_data_text =
    "Cannot determine application data directory; set ZUVOCTL_HOME";
inline constexpr std::string_view home_not_absolute_text = "Plugin home must be an absolute path";
inline constexpr std::string_view plugin_home_folder_name = "zuvo";

// The active profile of the run; made once at start-up and copied into every operation.
struct PluginManager {
    std::filesystem::path profile_dir;
    std::string profile;
    bool safe_mode = false;
};

// The display text of an operating-system failure: the system's message and " (os error N)".
std::string io_error_text(std::error_code error);

// Shared by profile names and plugin identifiers: 1 to 80 bytes of a-z, 0-9, "." and "-",
// starting with a letter, with no empty part between, before or after the separators.
std::expected<void, std::string> validate_plugin_identifier(std::string_view text);

std::expected<PluginManager, std::string> new_plugin_manager(const std::optional<std::filesystem::path>& home,
                                                             std::string_view profile, bool safe_mode);

// Reads ZUVOCTL_HOME (which wins over the caller's home), ZUVOCTL_PROFILE and ZUVOCTL_SAFE_MODE.
std::expected<PluginManager, std::string> plugin_manager_from_env(
    const std::optional<std::filesystem::path>& preferred_home);

// The caller's home at start-up: the roaming data folder joined with the application's name.
std::optional<std::filesystem::path> default_plugin_home();

// Creates the profile folder and takes the exclusive lock on its registry.lock, waiting for as
// long as another holder keeps it. Each call opens its own handle, so threads of one process
// exclude each other too; dropping the handle releases the lock.
std::expected<platform::LockFile, std::string> lock_plugin_registry(const std::filesystem::path& profile_dir);

}  // namespace zuvo::plugin_manager
