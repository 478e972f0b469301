#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "plugin-manager/records/manifest.hpp"

namespace zuvo::plugin_manager::records {

// The unit in which a plugin is installed, stored, digested and signed. The icons are the base64
// texts of the image files, kept as given.
struct Artifact {
    Manifest manifest;
    std::string code;
    std::optional<std::string> readme;
    std::optional<std::string> icon_png;
    std::optional<std::string> icon_jpg;

    friend bool operator==(const Artifact&, const Artifact&) = default;

    static constexpr auto json_description =
        json::record("Artifact", json::field("manifest", &Artifact::manifest),
                     json::field("code", &Artifact::code),
                     json::field("readme", &Artifact::readme).defaulted().omitted_when_absent(),
                     json::field("iconPng", &Artifact::icon_png).defaulted().omitted_when_absent(),
                     json::field("iconJpg", &Artifact::icon_jpg).defaulted().omitted_when_absent())
            .refuse_unknown_keys();
};

}  // namespace zuvo::plugin_manager::records
