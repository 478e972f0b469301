#pragma once

#include <compare>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform::shell {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    // The minisign public key, as the update settings carry it.
    std::string public_key;
    std::string current_version;
    // The feed's name for this platform.
    std::string target = "linux-x86_64";
    // The program file that an installed update replaces.
    std::filesystem::path installed_program;
};

struct UpdateRelease {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
};

// Fetches a URL's bytes; `largest` bounds the body.
using FetchBytes =
    std::function<std::expected<std::string, std::string>(const std::string& url, std::size_t largest)>;

// The updater's three steps. A package is kept, and may be installed, only after its minisign
// signature verified against the configured key; nothing downloaded runs unchecked.
class Updater {
public:
    Updater(UpdaterSettings settings, FetchBytes fetch);

    // Reads the feed; a release newer than the running version, or nothing.
    std::expected<std::optional<UpdateRelease>, std::string> check();
    // Downloads the checked release's package and verifies it.
    std::expected<void, std::string> download();
    // Puts the verified package in place of the program.
    std::expected<void, std::string> install();

private:
    UpdaterSettings m_settings;
    FetchBytes m_fetch;
    std::mutex m_mutex;
    std::optional<UpdateRelease> m_release;
    std::optional<std::string> m_verified_package;
};

// Orders "MAJOR.MINOR.PATCH" versions with an optional "-pre-release" (which orders before the
// plain version) and "+build" (ignored); nothing when either is not such a version.
std::optional<std::strong_ordering> compare_versions(std::string_view left, std::string_view right);

}  // namespace zuvo::platform::shell
