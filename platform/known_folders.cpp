/*
 * Works out where a user's home, configuration, data, cache and download folders lie, without
 * touching or creating them. The home folder is settled first, since each fallback is built on it,
 * and without one every request fails. Environment variables come next, and a value that is
 * missing, empty or relative gives way to a default under home. Downloads alone also reads a file,
 * which is looked up in the configuration folder just resolved.
 */
#include "platform/known_folders.hpp"

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/account_database.hpp"

namespace zuvo::platform {

namespace {

// Unset, empty and relative values all come back as nothing, so callers chain value_or to get
// their default.
std::optional<std::filesystem::path> absolute_variable(const Environment& environment,
                                                       const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(found->second);
    // The base directory rules ignore relative values.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

// The value of one line of user-dirs.dirs, written in the shell's double-quoted form:
// "$HOME/Downloads" or "/absolute/path". Other forms are not meant to be used.
std::optional<std::filesystem::path> parse_user_folder_value(std::string_view value,
                                                             const std::filesystem::path& home) {
    // Two characters are the least a quoted value can have, as in "".
    if (value.size() < 2 || value.front() != '"') {
        return std::nullopt;
    }
    std::string text;
    bool closed = false;
    for (std::size_t index = 1; index < value.size(); ++index) {
        const char character = value[index];
        // A backslash is dropped and the character after it kept as it is, so an escaped quote
        // does not end the value: a\"b reads as a"b.
        if (character == '\\' && index + 1 < value.size()) {
            text.push_back(value[++index]);
        } else if (character == '"') {
            closed = true;
            break;
        } else {
            text.push_back(character);
        }
    }
    if (!closed) {
        return std::nullopt;
    }
    constexpr std::string_view home_word = "$HOME";
    // The character after the word must be a slash or the end, or $HOMEPAGE/x would pass for a
    // path under home.
    if (text.starts_with(home_word) && (text.size() == home_word.size() || text[home_word.size()] == '/')) {
        const auto rest = text.substr(home_word.size());
        // The leading slash is cut off because joining an absolute path would replace home: with
        // /home/u, "$HOME/Downloads" leaves "/Downloads" and gives /home/u/Downloads.
        return rest.empty() || rest == "/" ? home : home / rest.substr(1);
    }
    if (!text.starts_with('/')) {
        return std::nullopt;
    }
    return std::filesystem::path(text);
}

std::optional<std::filesystem::path> user_download_folder(const std::filesystem::path& configuration,
                                                          const std::filesystem::path& home) {
    std::ifstream file(configuration / "user-dirs.dirs");
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    std::optional<std::filesystem::path> folder;
    // A file that cannot be opened yields no lines, so the result stays empty and the caller uses
    // its default.
    for (std::string line; std::getline(file, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        std::string_view entry(line);
        entry.remove_prefix(start);
        if (entry.starts_with(key)) {
            // As in the shell, the last assignment wins.
            folder = parse_user_folder_value(entry.substr(key.size()), home);
        }
    }
    // Empty also when the last assignment could not be parsed, even if an earlier one could.
    return folder;
}

}  // namespace

std::expected<std::filesystem::path, KnownFolderError> resolve_known_folder(
    KnownFolder folder, const Environment& environment,
    const std::optional<std::filesystem::path>& account_home) {
    auto home = absolute_variable(environment, "HOME");
    // The account's home is a fallback only; a usable HOME wins.
    if (!home && account_home && account_home->is_absolute()) {
        home = account_home;
    }
    if (!home) {
        return std::unexpected(KnownFolderError::HomeUnresolved);
    }
    const auto configuration = absolute_variable(environment, "XDG_CONFIG_HOME").value_or(*home / ".config");
    switch (folder) {
        case KnownFolder::Home:
            return *home;
        case KnownFolder::RoamingData:
            return configuration;
        case KnownFolder::LocalData:
            return absolute_variable(environment, "XDG_DATA_HOME").value_or(*home / ".local" / "share");
        case KnownFolder::Cache:
            return absolute_variable(environment, "XDG_CACHE_HOME").value_or(*home / ".cache");
        case KnownFolder::Downloads:
            return user_download_folder(configuration, *home).value_or(*home / "Downloads");
    }
    // Reached only when the argument holds none of the listed values.
    return std::unexpected(KnownFolderError::HomeUnresolved);
}

std::expected<std::filesystem::path, KnownFolderError> known_folder(KnownFolder folder) {
    return resolve_known_folder(folder, current_environment(), account_database_entry().home);
}

}  // namespace zuvo::platform
