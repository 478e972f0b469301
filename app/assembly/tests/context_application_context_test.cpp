/*
 * Checks the application context assembled from the interface's command names: product data, the
 * main window, the content security policy, plugin settings and the window icon. The values are
 * compared literally, so a changed setting must be changed here too. The policy is also built on
 * its own and compared with the one in the context, and the icon decoder is given damaged input
 * directly.
 */
#include <gtest/gtest.h>

#include "app/assembly/command_catalog.hpp"
#include "app/context/application_context.hpp"
#include "app/context/window_icon.hpp"

namespace zuvo::app::context {
namespace {

TEST(ApplicationContext, ProductSettingsAndMainWindow) {
    const ApplicationContext context = generate_app_context(assembly::interface_command_names());
    EXPECT_EQ(context.product_name, "Zuvo");
    EXPECT_EQ(context.version, "0.7.8");
    EXPECT_EQ(context.identifier, "com.zuvo.app.desktop");
    EXPECT_EQ(context.identifier.size(), 20u);
    ASSERT_TRUE(context.development_url.has_value());
    EXPECT_EQ(context.development_url->href(), "http://localhost:1430/");
    EXPECT_EQ(context.development_url->port(), "1430");
    // Compares addresses: the context must point at the embedded table itself, not at a copy.
    EXPECT_EQ(context.assets, &embedded_asset_table());
    // The default icon is the program's own, decoded to 32 × 32 RGBA.
    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->height, 32u);
    // Four bytes per pixel give 32 × 32 × 4 = 4096 bytes.
    EXPECT_EQ(context.default_window_icon->pixels.size(), 32u * 32u * 4u);
    EXPECT_EQ(context.interface_folder, "../dist");
    EXPECT_EQ(context.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(context.package.name, "Zuvo");
    EXPECT_EQ(context.package.description, "Zuvo application foundation");
    // The same version as the text "0.7.8" above, here split into numbers.
    EXPECT_EQ(context.package.version.minor, 7u);
    EXPECT_EQ(context.package.version.patch, 8u);

    // This stops the test if the list is empty, since front() below needs an element.
    ASSERT_EQ(context.windows.size(), 1u);
    const WindowSettings& main = context.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Zuvo");
    EXPECT_EQ(main.size.width, 1200u);
    EXPECT_EQ(main.size.height, 800u);
    EXPECT_EQ(main.minimum_size.width, 480u);
    EXPECT_EQ(main.minimum_size.height, 400u);
    EXPECT_FALSE(main.maximum_size);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.shadow);
    EXPECT_FALSE(main.shell_handles_file_drops);
    EXPECT_FALSE(main.behaviour.centred);
}

TEST(ApplicationContext, ContentSecurityPolicy) {
    const std::string policy = content_security_policy();
    // The exact length catches edits to parts of the policy that the searches below do not look
    // at.
    EXPECT_EQ(policy.size(), 602u);
    EXPECT_TRUE(
        policy.starts_with("default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; connect-src "));
    // The quotes matter: 'wasm-unsafe-eval' contains the words unsafe-eval but not directly after
    // an opening quote, so it does not count as a hit.
    EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
    // Without a directive of their own, fonts fall under default-src, which is 'self'.
    EXPECT_EQ(policy.find("font-src"), std::string::npos);
    // The surrounding spaces make each search match a whole source, so secure web sockets are
    // present while plain ws: is absent.
    EXPECT_NE(policy.find(" wss: "), std::string::npos);
    EXPECT_EQ(policy.find(" ws: "), std::string::npos);
    EXPECT_NE(
        policy.find("; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https: zuvo-media: "),
        std::string::npos);
    EXPECT_NE(policy.find(" http://127.0.0.1:* "), std::string::npos);
    EXPECT_FALSE(policy.ends_with(";"));
    EXPECT_TRUE(policy.ends_with("; frame-src zuvo-plugin:"));
    EXPECT_EQ(generate_app_context(assembly::interface_command_names()).content_security_policy, policy);
}

TEST(ApplicationContext, DeepLinkAndUpdaterSettings) {
    const ApplicationContext context = generate_app_context(assembly::interface_command_names());
    ASSERT_EQ(context.plugin_settings.size(), 2u);
    EXPECT_EQ(context.plugin_settings.at("deep-link"),
              (nlohmann::json{{"desktop", {{"schemes", {"zuvo"}}}}}));
    const nlohmann::json& updater = context.plugin_settings.at("updater");
    // Checking through at() and asserting the size comes first, because the plain indexing on the
    // next line does not check that the key or element exists.
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/download/preview/latest.json"));
    // No opening brace means the address has no placeholder left to fill in.
    EXPECT_EQ(endpoint.find('{'), std::string::npos);
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
}

TEST(ApplicationContext, AWindowIconThatDoesNotDecodeIsNone) {
    const auto png = embedded_window_icon_png();
    std::vector<std::uint8_t> corrupt(png.begin(), png.end());
    // XOR with 0xff flips all eight bits, so the byte is sure to change whatever its value was.
    corrupt[corrupt.size() / 2] ^= 0xff;
    const std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a'};
    // Four ways to fail: no bytes, a file cut in half, one damaged byte at full length, and the
    // signature of another format. The spans only borrow their bytes, so the vectors above must
    // outlive the loop.
    for (const std::span<const std::uint8_t> bytes :
         {png.first(0), png.first(png.size() / 2), std::span<const std::uint8_t>(corrupt),
          std::span<const std::uint8_t>(not_png)}) {
        EXPECT_FALSE(decode_window_icon(bytes).has_value()) << bytes.size();
    }
}

}  // namespace
}  // namespace zuvo::app::context
