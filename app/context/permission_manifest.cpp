/*
 * Builds the manifests that name an allow and a deny permission for each operation or command. The
 * window shell's manifests come from a fixed table, one per key, with a default set that lists the
 * allow permissions. The application's commands get a single manifest from the names the caller
 * passes, and their identifiers come from the same functions that are offered to other code.
 * Nothing is kept between calls.
 */
#include "app/context/permission_manifest.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/shell/shell.hpp"

namespace zuvo::app::context {
namespace {

// Turns "huddle_window_action" into "huddle-window-action"; other characters stay as they are.
std::string kebab_name(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

// The shell's manifests by key, each with the operations it answers (by their permission names).
struct ShellManifest {
    std::string_view key;
    // Pairs of the name used in the permission identifiers and the operation that the permission
    // covers.
    std::vector<std::pair<std::string_view, std::string_view>> operations;
};

// Names need to be unique only within one key: "close" stands under both "core:resources" and
// "core:window", and each gets its own "allow-close" because the manifests are separate. A key
// without operations still yields a manifest, with an empty default set.
std::vector<ShellManifest> shell_manifest_table() {
    namespace operation = platform::shell::operation;
    return {
        {"core", {}},
        {"core:app", {{"version", operation::application_version}}},
        {"core:event", {}},
        {"core:image", {}},
        {"core:menu", {}},
        {"core:path", {}},
        {"core:resources", {{"close", operation::release_resource}}},
        {"core:tray", {}},
        {"core:webview", {}},
        {"core:window",
         {{"close", operation::window_close},
          {"internal-toggle-maximize", operation::window_internal_toggle_maximize},
          {"minimize", operation::window_minimize},
          {"start-dragging", operation::window_start_dragging},
          {"toggle-maximize", operation::window_toggle_maximize}}},
        {"deep-link", {}},
        {"dialog", {}},
        {"opener", {{"open-url", operation::open_url}}},
        {"updater",
         {{"check", operation::update_check},
          {"download", operation::update_download},
          {"install", operation::update_install}}},
        {"window-state", {}},
    };
}

}  // namespace

std::map<std::string, PermissionManifest, std::less<>> window_shell_permission_manifests() {
    std::map<std::string, PermissionManifest, std::less<>> manifests;
    for (const ShellManifest& entry : shell_manifest_table()) {
        PermissionManifest manifest;
        PermissionSet defaults{
            "default", "The operations of " + std::string(entry.key) + " that pages may use", {}};
        for (const auto& [name, command] : entry.operations) {
            Permission allow;
            allow.identifier = "allow-" + std::string(name);
            allow.commands_allowed.emplace_back(command);
            Permission deny;
            deny.identifier = "deny-" + std::string(name);
            deny.commands_denied.emplace_back(command);
            // The identifier must be copied here, before the emplace below moves `allow` away and
            // leaves its strings unspecified.
            defaults.permissions.push_back(allow.identifier);
            manifest.permissions.emplace(allow.identifier, std::move(allow));
            manifest.permissions.emplace(deny.identifier, std::move(deny));
        }
        manifest.default_set = std::move(defaults);
        manifests.emplace(std::string(entry.key), std::move(manifest));
    }
    return manifests;
}

std::string allow_permission_identifier(std::string_view command) {
    return "allow-" + kebab_name(command);
}

std::string deny_permission_identifier(std::string_view command) {
    return "deny-" + kebab_name(command);
}

// Leaves the default set empty, unlike the shell's manifests. Permissions are filed by identifier
// and emplace keeps the first, so a name that is repeated adds nothing.
PermissionManifest build_command_permission_manifest(std::span<const std::string_view> command_names) {
    PermissionManifest manifest;
    for (std::string_view command : command_names) {
        Permission allow;
        allow.identifier = allow_permission_identifier(command);
        allow.commands_allowed.emplace_back(command);
        Permission deny;
        deny.identifier = deny_permission_identifier(command);
        deny.commands_denied.emplace_back(command);
        manifest.permissions.emplace(allow.identifier, std::move(allow));
        manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    return manifest;
}

}  // namespace zuvo::app::context
