/*
 * Checks the permission manifests that describe which commands can be allowed or denied. The
 * application's own manifest is generated from the interface's command names, one allow and one
 * deny permission for each, with underscores turned into hyphens in the identifier. In the full
 * context it stands first, followed by the manifests of the window shell. The tests rely on the
 * maps being ordered by key, and count commands to show that none is missing or listed twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include "app/assembly/command_catalog.hpp"

#include "app/context/application_context.hpp"
#include "app/context/permission_manifest.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::context {
namespace {

TEST(PermissionManifest, HoldsAnAllowAndADenyPermissionPerCommandInIdentifierOrder) {
    const PermissionManifest manifest =
        build_command_permission_manifest(assembly::interface_command_names());
    // Two permissions for each of the 161 interface commands make 322.
    ASSERT_EQ(manifest.permissions.size(), 322u);
    EXPECT_FALSE(manifest.default_set);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema);

    std::vector<std::string> identifiers;
    for (const auto& [identifier, permission] : manifest.permissions) {
        // The map key repeats the identifier stored in the entry, and the two must agree.
        EXPECT_EQ(identifier, permission.identifier);
        EXPECT_FALSE(permission.description);
        EXPECT_FALSE(permission.scopes_allowed || permission.scopes_denied || permission.platforms ||
                     permission.version);
        identifiers.push_back(identifier);
    }
    // "allow-" sorts before "deny-", so the allow half fills positions 0 to 160 and the deny half
    // starts at 161, with the same command first and last in both halves.
    EXPECT_EQ(identifiers.front(), "allow-account-accept");
    EXPECT_EQ(identifiers[160], "allow-workspace-pick-folder");
    EXPECT_EQ(identifiers[161], "deny-account-accept");
    EXPECT_EQ(identifiers.back(), "deny-workspace-pick-folder");

    // Turns an identifier into its index; one that is absent yields 322, the end of the list.
    const auto position = [&](std::string_view identifier) {
        return std::ranges::find(identifiers, identifier) - identifiers.begin();
    };
    // Order is by character: a name comes before a longer one that begins with it, and
    // "invitations" comes before "invite" because a sorts before e at the sixth letter.
    EXPECT_LT(position("allow-account-invitation"), position("allow-account-invitations"));
    EXPECT_LT(position("allow-account-invitations"), position("allow-account-invite"));

    // Every command sits in exactly one allowed list and one denied list, and each permission
    // names one command.
    std::map<std::string, int> allowed;
    std::map<std::string, int> denied;
    for (const auto& [identifier, permission] : manifest.permissions) {
        // The sum of both lists is one, so a permission either allows a single command or denies a
        // single command, and does not do both.
        EXPECT_EQ(permission.commands_allowed.size() + permission.commands_denied.size(), 1u) << identifier;
        for (const std::string& command : permission.commands_allowed) {
            ++allowed[command];
        }
        for (const std::string& command : permission.commands_denied) {
            ++denied[command];
        }
    }
    EXPECT_EQ(allowed.size(), 161u);
    // Comparing the whole maps covers names and counts together; with every count in the allowed
    // map at one, the denied map is held to the same.
    EXPECT_EQ(allowed, denied);
    EXPECT_TRUE(std::ranges::all_of(allowed, [](const auto& entry) { return entry.second == 1; }));
}

TEST(PermissionManifest, SampleEntries) {
    const PermissionManifest manifest =
        build_command_permission_manifest(assembly::interface_command_names());
    const auto& permissions = manifest.permissions;
    const Permission& relay_sign = permissions.at("allow-relay-sign");
    EXPECT_EQ(relay_sign.commands_allowed, std::vector<std::string>{"relay_sign"});
    EXPECT_TRUE(relay_sign.commands_denied.empty());
    EXPECT_EQ(permissions.at("deny-relay-http").commands_denied, std::vector<std::string>{"relay_http"});
    // Names that begin with relay_sign keep permissions of their own beside allow-relay-sign. The
    // notification commands have both kinds, although the dispatcher's table does not contain
    // them.
    for (std::string_view identifier :
         {"allow-relay-sign-read-state", "allow-relay-sign-reminder", "allow-relay-sign-sidebar",
          "allow-notification-permission-state", "deny-notification-permission-state",
          "allow-request-notification-access", "deny-request-notification-access"}) {
        EXPECT_TRUE(permissions.contains(identifier)) << identifier;
    }
    // The underscore form is not a key; identifiers must be looked up with hyphens.
    EXPECT_FALSE(permissions.contains("allow-sign_out"));

    const std::string longest_allow =
        allow_permission_identifier("identity_prepare_remote_agent_authorization");
    // The command has 43 characters; "allow-" adds 6 for 49 and "deny-" adds 5 for 48. Swapping
    // underscores for hyphens leaves the length alone.
    EXPECT_EQ(longest_allow.size(), 49u);
    EXPECT_EQ(deny_permission_identifier("identity_prepare_remote_agent_authorization").size(), 48u);
    EXPECT_EQ(allow_permission_identifier("sign_out"), "allow-sign-out");
    EXPECT_EQ(deny_permission_identifier("sign_out"), "deny-sign-out");
    EXPECT_TRUE(permissions.contains(longest_allow));
}

TEST(PermissionManifest, IsTheFirstManifestOfTheContext) {
    const ApplicationContext context = generate_app_context(assembly::interface_command_names());
    ASSERT_FALSE(context.permission_manifests.empty());
    // An underscore sorts before the lower-case letters, which puts the application's key ahead of
    // the shell's without special handling.
    EXPECT_EQ(context.permission_manifests.begin()->first, app_manifest_key);
    EXPECT_EQ(context.permission_manifests.begin()->second.permissions.size(), 322u);

    // Then the window shell's fifteen, in byte order of their keys.
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : context.permission_manifests) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                              "core:menu", "core:path", "core:resources", "core:tray",
                                              "core:webview", "core:window", "deep-link", "dialog", "opener",
                                              "updater", "window-state"}));
    // Every operation the shell answers is allowed by exactly one of its manifests.
    std::map<std::string, int> allowed;
    // Starts at the second manifest, because the first holds the application's commands and these
    // counts are about shell operations.
    for (auto manifest = std::next(context.permission_manifests.begin());
         manifest != context.permission_manifests.end(); ++manifest) {
        // Unlike the application's manifest, each shell manifest must come with a default set.
        ASSERT_TRUE(manifest->second.default_set.has_value()) << manifest->first;
        for (const auto& [identifier, permission] : manifest->second.permissions) {
            for (const std::string& command : permission.commands_allowed) {
                ++allowed[command];
            }
        }
    }
    for (const std::string_view operation :
         {platform::shell::operation::application_version, platform::shell::operation::open_url,
          platform::shell::operation::release_resource, platform::shell::operation::update_check,
          platform::shell::operation::update_download, platform::shell::operation::update_install,
          platform::shell::operation::window_close,
          platform::shell::operation::window_internal_toggle_maximize,
          platform::shell::operation::window_minimize, platform::shell::operation::window_start_dragging,
          platform::shell::operation::window_toggle_maximize}) {
        // Looking up an operation that no manifest allows inserts a zero, so a missing one fails
        // here just as a doubled one does.
        EXPECT_EQ(allowed[std::string(operation)], 1) << operation;
    }
}

}  // namespace
}  // namespace zuvo::app::context
