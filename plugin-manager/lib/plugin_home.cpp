/*
 * Settles which profile folder a run works in and guards changes to it with a lock.
 * plugin_manager_from_env collects the settings and passes them to new_plugin_manager, which
 * validates the profile name before it becomes part of a path and touches no file itself.
 * lock_plugin_registry later takes the resulting folder and creates it if needed. Failures come
 * back as display text.
 */
#include "plugin-manager/lib/plugin_home.hpp"

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"

namespace zuvo::plugin_manager {
namespace {

bool is_identifier_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.' || byte == '-';
}

bool is_separator(char byte) {
    return byte == '.' || byte == '-';
}

}  // namespace

std::string io_error_text(std::error_code error) {
    return platform::os_error_text(error);
}

std::expected<void, std::string> validate_plugin_identifier(std::string_view text) {
    const auto refused = std::unexpected(std::string(invalid_identifier_text));
    if (text.empty() || text.size() > 80 || text.front() < 'a' || text.front() > 'z') {
        return refused;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (!is_identifier_byte(text[index])) {
            return refused;
        }
        // Looks one byte ahead, so "a..b" is refused at its first dot and "a-" at its end. A
        // leading separator has already failed the first-letter check, and ".." can therefore
        // never pass as a folder name.
        if (is_separator(text[index]) && (index + 1 == text.size() || is_separator(text[index + 1]))) {
            return refused;
        }
    }
    return {};
}

std::optional<std::filesystem::path> default_plugin_home() {
    auto roaming = platform::known_folder(platform::KnownFolder::RoamingData);
    if (!roaming) {
        return std::nullopt;
    }
    return *roaming / plugin_home_folder_name;
}

std::expected<PluginManager, std::string> new_plugin_manager(const std::optional<std::filesystem::path>& home,
                                                             std::string_view profile, bool safe_mode) {
    ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(profile));
    std::optional<std::filesystem::path> chosen = home;
    if (!chosen) {
        if (auto variable = platform::environment_variable("ZUVOCTL_HOME")) {
            chosen = std::filesystem::path(*variable);
        } else {
            chosen = default_plugin_home();
        }
    }
    if (!chosen) {
        return std::unexpected(std::string(no_application_data_text));
    }
    // A relative home would point somewhere else whenever the working directory changed.
    if (!chosen->is_absolute()) {
        return std::unexpected(std::string(home_not_absolute_text));
    }
    // With the home /data/zuvo and the profile "default" the folder is
    // /data/zuvo/profiles/default.
    return PluginManager{*chosen / "profiles" / std::string(profile), std::string(profile), safe_mode};
}

std::expected<PluginManager, std::string> plugin_manager_from_env(
    const std::optional<std::filesystem::path>& preferred_home) {
    std::optional<std::filesystem::path> home = preferred_home;
    if (auto variable = platform::environment_variable("ZUVOCTL_HOME")) {
        home = std::filesystem::path(*variable);
    }
    std::string profile = "default";
    // A value that is not UTF-8 is ignored and "default" stays. A readable but invalid name such
    // as "Work" is kept, and new_plugin_manager then refuses it.
    if (auto variable = platform::environment_variable("ZUVOCTL_PROFILE");
        variable && text::is_valid_utf8(*variable)) {
        profile = *variable;
    }
    const auto safe_mode = platform::environment_variable("ZUVOCTL_SAFE_MODE");
    // Just the exact text "1" turns this on; "true" leaves it off.
    return new_plugin_manager(home, profile, safe_mode.has_value() && *safe_mode == "1");
}

std::expected<platform::LockFile, std::string> lock_plugin_registry(
    const std::filesystem::path& profile_dir) {
    // The lock file is opened inside this folder, so the folder has to exist first. One that is
    // already there is no error.
    std::error_code error;
    std::filesystem::create_directories(profile_dir, error);
    if (error) {
        return std::unexpected(io_error_text(error));
    }
    auto lock = platform::LockFile::open(profile_dir / "registry.lock");
    if (!lock) {
        return std::unexpected(io_error_text(lock.error().error));
    }
    if (auto locked = lock->lock_waiting(platform::LockMode::Exclusive); !locked) {
        return std::unexpected(io_error_text(locked.error().error));
    }
    return std::move(*lock);
}

}  // namespace zuvo::plugin_manager
