#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/context/asset_table.hpp"
#include "app/context/permission_manifest.hpp"
#include "app/context/product.hpp"
#include "app/context/window_access_table.hpp"
#include "app/context/window_settings.hpp"
#include "core/image/rgba_image.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::context {

inline constexpr std::string_view application_identifier = "com.zuvo.app.desktop";
inline constexpr std::string_view application_version = product_version;
inline constexpr std::string_view deep_link_scheme = "zuvo";
// The large icon the desktop entry shows, carried in the asset table like the interface's files.
inline constexpr std::string_view desktop_icon_path = "/app-icon.png";
inline constexpr int desktop_icon_size = 256;

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInformation {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The application's built-in configuration: fixed when the program is built, made once at
// start-up and only read afterwards.
struct ApplicationContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::string content_security_policy;
    // The development server a development build loads its pages from; it always parses.
    std::optional<url::Url> development_url;
    std::string interface_folder;
    std::vector<std::string> bundle_icons;
    // Settings of the shell's plugins by plugin name: "deep-link" and "updater".
    std::map<std::string, nlohmann::json> plugin_settings;
    // The table the pages are served from; a handle, never a copy.
    const AssetTable* assets = nullptr;
    // The icon of the windows; absent when the program's own could not be decoded.
    std::optional<image::RgbaImage> default_window_icon;
    PackageInformation package;
    // By manifest key: the application's own (`app_manifest_key`) and the window shell's.
    std::map<std::string, PermissionManifest, std::less<>> permission_manifests;
    AccessTable access_table;
};

// The built-in context; `command_names` are every command the interface may call, which the
// permission manifest and the access table list.
ApplicationContext generate_app_context(std::span<const std::string_view> command_names,
                                        const AssetTable& assets = embedded_asset_table());

// The policy under which every page is served.
std::string content_security_policy();

}  // namespace zuvo::app::context
