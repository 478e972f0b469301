#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/environment.hpp"

namespace zuvo::platform {

enum class KnownFolder {
    Home,
    // Settings and data that follow the person: $XDG_CONFIG_HOME, else ~/.config.
    RoamingData,
    // Data of this machine: $XDG_DATA_HOME, else ~/.local/share.
    LocalData,
    // $XDG_CACHE_HOME, else ~/.cache.
    Cache,
    // The XDG download folder of user-dirs.dirs, else ~/Downloads.
    Downloads,
};

enum class KnownFolderError {
    // Neither $HOME nor the account database names an absolute home folder; callers go on
    // without what needs one.
    HomeUnresolved,
};

// The folder for this user, always an absolute path. Nothing is created.
std::expected<std::filesystem::path, KnownFolderError> known_folder(KnownFolder folder);

// The same, from the given environment and home folder of the account database (absent when
// the database has no entry), for callers and tests that must not read the process's own.
std::expected<std::filesystem::path, KnownFolderError> resolve_known_folder(
    KnownFolder folder, const Environment& environment,
    const std::optional<std::filesystem::path>& account_home);

}  // namespace zuvo::platform
