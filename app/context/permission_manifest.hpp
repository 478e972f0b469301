#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::app::context {

// The key under which the application's own commands file their permissions.
inline constexpr std::string_view app_manifest_key = "__app-acl__";

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<nlohmann::json>> scopes_allowed;
    std::optional<std::vector<nlohmann::json>> scopes_denied;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// "allow-" or "deny-" and the command name with every underscore turned into a hyphen.
std::string allow_permission_identifier(std::string_view command);
std::string deny_permission_identifier(std::string_view command);

// The window shell's fifteen manifests: its core as a whole, nine core components and the five
// plugins the application uses. Each names an allow and a deny permission for every operation of
// its own and a default set of its allow permissions; the access table grants none of the sets.
std::map<std::string, PermissionManifest, std::less<>> window_shell_permission_manifests();

// One allow and one deny permission for every command the interface may call.
PermissionManifest build_command_permission_manifest(std::span<const std::string_view> command_names);

}  // namespace zuvo::app::context
