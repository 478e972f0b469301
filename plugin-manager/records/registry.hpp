#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core/json/json.hpp"
#include "core/json/path_codec.hpp"
#include "plugin-manager/records/manifest.hpp"
#include "plugin-manager/records/release_event.hpp"

namespace zuvo::plugin_manager::records {

// A revision installed from a folder: `path` is the plugin folder relative to the imported `root`.
struct ReloadSource {
    std::filesystem::path root;
    std::string path;

    friend bool operator==(const ReloadSource&, const ReloadSource&) = default;

    static constexpr auto json_description =
        json::record("ReloadSource", json::field("root", &ReloadSource::root),
                     json::field("path", &ReloadSource::path))
            .refuse_unknown_keys();
};

// A revision installed from a git repository: the branch or tag read, and the plugin folder in it.
struct GitSource {
    std::string repository;
    std::string reference;
    std::string path;

    friend bool operator==(const GitSource&, const GitSource&) = default;

    static constexpr auto json_description =
        json::record("GitSource", json::field("repository", &GitSource::repository),
                     json::field("reference", &GitSource::reference), json::field("path", &GitSource::path))
            .refuse_unknown_keys();
};

// No key names the form: the set of keys does.
using InstallSource = std::variant<ReloadSource, GitSource>;

constexpr auto json_description(json::Type<InstallSource>) {
    return json::untagged<InstallSource>("InstallSource");
}

// One external plugin of a profile: its current revision and the one a rollback returns to. The
// signatures, sources and previous revision are written as null when there are none; the README
// and icon digests only when there are.
struct Installed {
    Manifest manifest;
    std::string current;
    std::optional<ReleaseEvent> current_signature;
    std::optional<InstallSource> current_source;
    std::optional<std::string> previous;
    std::optional<ReleaseEvent> previous_signature;
    std::optional<InstallSource> previous_source;
    bool enabled = false;
    std::optional<std::string> readme_revision;
    std::optional<std::string> icon_png_revision;
    std::optional<std::string> icon_jpg_revision;

    friend bool operator==(const Installed&, const Installed&) = default;

    static constexpr auto json_description =
        json::record(
            "Installed", json::field("manifest", &Installed::manifest),
            json::field("current", &Installed::current),
            json::field("currentSignature", &Installed::current_signature),
            json::field("currentSource", &Installed::current_source),
            json::field("previous", &Installed::previous),
            json::field("previousSignature", &Installed::previous_signature),
            json::field("previousSource", &Installed::previous_source),
            json::field("enabled", &Installed::enabled),
            json::field("readmeRevision", &Installed::readme_revision).defaulted().omitted_when_absent(),
            json::field("iconPngRevision", &Installed::icon_png_revision).defaulted().omitted_when_absent(),
            json::field("iconJpgRevision", &Installed::icon_jpg_revision).defaulted().omitted_when_absent())
            .refuse_unknown_keys();
};

// The whole of a profile's registry.json. Both maps are ordered by the bytes of their keys, and a
// key repeated in the document keeps its later value.
struct Registry {
    std::uint32_t version = 2;
    bool bundled_enabled = true;
    std::map<std::string, bool> bundled_overrides;
    std::map<std::string, Installed> installed;

    friend bool operator==(const Registry&, const Registry&) = default;

    static constexpr auto json_description =
        json::record("Registry", json::field("version", &Registry::version),
                     json::field("bundledEnabled", &Registry::bundled_enabled),
                     json::field("bundledOverrides", &Registry::bundled_overrides).defaulted(),
                     json::field("installed", &Registry::installed))
            .refuse_unknown_keys();
};

}  // namespace zuvo::plugin_manager::records
