/*
 * Assembles the application's fixed configuration from build-time constants, the list of command
 * names and the asset table. `generate_app_context` fills one context from top to bottom, with
 * small helpers making the window settings, updater settings and permission manifests. The same
 * command list feeds both the manifests and the access table, so the two cover the same commands.
 * The helpers share no mutable state, and the content security policy can also be built on its
 * own.
 */
#include "app/context/application_context.hpp"

#include <array>
#include <string_view>

#include "app/context/product.hpp"
#include "app/context/window_icon.hpp"
#include "platform/shell/app_origin.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::context {
namespace {

constexpr std::string_view update_feed_host = ZUVO_UPDATE_FEED_HOST;
constexpr std::string_view update_public_key = ZUVO_UPDATE_PUBLIC_KEY;

WindowSettings main_window_settings() {
    WindowSettings window;
    window.label = std::string(platform::shell::main_window_label);
    window.page = "index.html";
    window.title = std::string(product_name);
    window.size = {1200, 800};
    window.minimum_size = {480, 400};
    window.decorations = false;
    return window;
}

// The first word is the directive's name and the rest are its sources: "img-src" and "data:" give
// "img-src data:". The words are only views, but the result owns its text, so it may outlive them.
std::string joined_directive(std::initializer_list<std::string_view> words) {
    std::string directive;
    for (std::string_view word : words) {
        if (!directive.empty()) {
            directive += ' ';
        }
        directive += word;
    }
    return directive;
}

nlohmann::json updater_settings() {
    std::string endpoint = "https://";
    endpoint += update_feed_host;
    endpoint += "/download/preview/latest.json";
    // An explicit `array` keeps the single endpoint a list; bare braces around one value can be
    // read as the value itself.
    return nlohmann::json{{"endpoints", nlohmann::json::array({endpoint})}, {"pubkey", update_public_key}};
}

std::map<std::string, PermissionManifest, std::less<>> permission_manifests(
    std::span<const std::string_view> command_names) {
    std::map<std::string, PermissionManifest, std::less<>> manifests = window_shell_permission_manifests();
    // `emplace` does not replace an existing entry, so the application's manifest is added only
    // while the shell's manifests leave this key free.
    manifests.emplace(std::string(app_manifest_key), build_command_permission_manifest(command_names));
    return manifests;
}

}  // namespace

// Directives are joined by "; " with none at the end. Kinds of content without a directive of
// their own fall back to default-src. The name script-src must stay, because `add_script_hashes`
// searches a policy for it.
std::string content_security_policy() {
    // Custom schemes also appear in the http form under which a web view may answer them.
    const std::string ipc_http_form = "http://" + std::string(platform::shell::ipc_http_host);
    const std::string media_http_form = "http://" + std::string(platform::shell::media_http_host);
    const std::array directives{
        joined_directive({"default-src", "'self'"}),
        joined_directive({"script-src", "'self'", "blob:", "'wasm-unsafe-eval'"}),
        joined_directive({"connect-src", "'self'", "ipc:", ipc_http_form, "https://api.github.com",
                          "wss:", "zuvo-media:", media_http_form}),
        joined_directive({"style-src", "'self'", "'unsafe-inline'"}),
        joined_directive({"img-src", "'self'", "data:", "blob:", "https:", "zuvo-media:", media_http_form}),
        joined_directive({"media-src", "'self'", "blob:", "zuvo-media:", media_http_form,
                          "http://127.0.0.1:*", "https://github.com",
                          "https://user-images.githubusercontent.com",
                          "https://private-user-images.githubusercontent.com",
                          "https://github-production-user-asset-6210df.s3.amazonaws.com",
                          "https://objects.githubusercontent.com"}),
        // Installed plugins' pages, each in a sandboxed frame of its own.
        joined_directive({"frame-src", "zuvo-plugin:"}),
    };
    std::string policy;
    for (const std::string& directive : directives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += directive;
    }
    return policy;
}

// The context keeps the address of `assets`, so the table must outlive it.
ApplicationContext generate_app_context(std::span<const std::string_view> command_names,
                                        const AssetTable& assets) {
    ApplicationContext context;
    context.product_name = std::string(product_name);
    context.version = std::string(application_version);
    context.identifier = std::string(application_identifier);
    context.windows.push_back(main_window_settings());
    context.content_security_policy = content_security_policy();
    // `value()` would throw on an address that does not parse, so a bad edit of this literal shows
    // at start-up.
    context.development_url = url::Url::parse("http://localhost:1430/").value();
    context.interface_folder = "../dist";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    context.plugin_settings.emplace(
        "deep-link", nlohmann::json{{"desktop", {{"schemes", nlohmann::json::array({deep_link_scheme})}}}});
    context.plugin_settings.emplace("updater", updater_settings());
    context.assets = &assets;
    context.default_window_icon = decode_window_icon(embedded_window_icon_png());
    context.package.name = std::string(product_name);
    context.package.version = {product_version_major, product_version_minor, product_version_patch};
    context.package.description = "Zuvo application foundation";
    context.package.package_name = std::string(product_name);
    context.permission_manifests = permission_manifests(command_names);
    context.access_table = build_window_access_table(command_names);
    return context;
}

}  // namespace zuvo::app::context
