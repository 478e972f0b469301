#include "app/context/permission_manifest.hpp"

#include <algorithm>

namespace zuvo::app::context {
namespace {

std::string kebab_name(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

}  // namespace

std::string allow_permission_identifier(std::string_view command) {
    return "allow-" + kebab_name(command);
}

std::string deny_permission_identifier(std::string_view command) {
    return "deny-" + kebab_name(command);
}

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
