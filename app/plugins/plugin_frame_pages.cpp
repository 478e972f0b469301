/*
 * Answers the requests a plugin's frame makes under its own scheme. The frame name in the address
 * is looked up in the manager state's frame table to find the plugin and revision; the path then
 * selects the document, one of two application scripts or the plugin's module. Document and
 * scripts are answered at once, while the module is read on the blocking pool and answered from
 * there. The address helpers are inverses of each other, and the frame commands use them too.
 */
#include "app/plugins/plugin_frame_pages.hpp"

#include <boost/asio/post.hpp>

#include <cstdint>
#include <utility>

#include "app/context/asset_serving.hpp"
#include "platform/shell/app_origin.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"

namespace zuvo::app::plugins {
namespace {

constexpr std::string_view javascript_type = "text/javascript; charset=utf-8";

// The scripts of the application's own that a frame loads, by the path it asks for.
constexpr std::pair<std::string_view, std::string_view> frame_scripts[] = {
    {"/invoke.js", "/scripts/invoke.js"},
    {"/plugin_frame.js", "/scripts/plugin_frame.js"},
};

// Escapes both kinds of quote, so the result fits an attribute quoted either way. Each input
// character is handled once, so the ampersands of inserted entities are not escaped again: a"b&c
// becomes a&quot;b&amp;c.
std::string attribute_text(std::string_view text) {
    std::string escaped;
    for (const char character : text) {
        switch (character) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += character;
        }
    }
    return escaped;
}

// Every answer goes through here, the 404 included, so none leaves without the policy. The
// wildcard origin is needed because a sandboxed frame's opaque origin matches no named one, and
// no-store keeps a later load from reusing an earlier answer.
platform::shell::SchemeAnswer answer_of(std::uint16_t status, std::string_view content_type,
                                        std::string body) {
    platform::shell::SchemeAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", std::string(content_type)},
                      {"Content-Security-Policy", std::string(plugin_frame_content_security_policy())},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Cache-Control", "no-store"}};
    answer.body = std::move(body);
    return answer;
}

// One answer for every failure, so the page cannot tell an unknown frame from a wrong method, an
// unknown path or a module that failed to load.
platform::shell::SchemeAnswer not_found() {
    return answer_of(404, "text/plain; charset=utf-8", "Not found");
}

// Keeps a reference to the asset table, which must therefore outlive the handler. The manager
// state is asked for anew on each request, and a null state is answered 404.
class PluginFrameSchemeHandler final : public platform::shell::SchemeHandler {
public:
    PluginFrameSchemeHandler(boost::asio::any_io_executor blocking,
                             std::function<std::shared_ptr<PluginManager>()> state,
                             const context::AssetTable& assets)
        : m_blocking(std::move(blocking)), m_state(std::move(state)), m_assets(assets) {}

    // Each path through this method responds exactly once, either before it returns or from the
    // posted task.
    void handle(platform::shell::SchemeRequest request,
                std::shared_ptr<platform::shell::SchemeResponder> responder) override {
        const auto name = plugin_frame_name(request.uri);
        const std::shared_ptr<PluginManager> state = m_state();
        // The lookup returns a copy of the caller, so closing the frame while this request runs
        // does not disturb it.
        const auto plugin = name && state ? state->frames->served(*name) : std::nullopt;
        if (!plugin || request.method != "GET") {
            responder->respond(not_found());
            return;
        }
        const std::string_view path = frame_path(request.uri);
        if (path == "/") {
            responder->respond(answer_of(200, "text/html; charset=utf-8", plugin_frame_document(*plugin)));
            return;
        }
        for (const auto& [asked, asset] : frame_scripts) {
            if (path == asked) {
                auto served = context::serve_app_asset(m_assets, asset, "");
                responder->respond(served ? answer_of(200, javascript_type,
                                                      std::string(served->body.begin(), served->body.end()))
                                          : not_found());
                return;
            }
        }
        // The document and scripts are served even when the manager is not ready; only the module
        // needs it.
        if (path != "/module.js" || !state->ready) {
            responder->respond(not_found());
            return;
        }
        // The task runs after handle has returned, so it owns copies of the manager, the plugin
        // and the responder. A frame closed in the meantime still gets its answer.
        boost::asio::post(m_blocking, [manager = *state->ready, plugin = *plugin, responder] {
            auto code = plugin_manager::plugin_module_code(manager, plugin.id(), plugin.revision());
            responder->respond(code ? answer_of(200, javascript_type, std::move(*code)) : not_found());
        });
    }

private:
    // The path of a frame's address, "/" when it has none; without its query or fragment.
    static std::string_view frame_path(std::string_view uri) {
        const std::size_t authority = uri.find("://");
        const std::size_t slash =
            authority == std::string_view::npos ? authority : uri.find('/', authority + 3);
        if (slash == std::string_view::npos) {
            return "/";
        }
        const std::string_view path = uri.substr(slash);
        return path.substr(0, path.find_first_of("?#"));
    }

    boost::asio::any_io_executor m_blocking;
    std::function<std::shared_ptr<PluginManager>()> m_state;
    const context::AssetTable& m_assets;
};

}  // namespace

std::string plugin_frame_address(std::string_view name) {
    return std::string(platform::shell::plugin_frame_scheme) + "://" + std::string(name) + "/";
}

std::optional<std::string> plugin_frame_name(std::string_view address) {
    const std::string prefix = std::string(platform::shell::plugin_frame_scheme) + "://";
    if (!address.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = address.substr(prefix.size());
    const std::string_view name = rest.substr(0, rest.find_first_of("/?#"));
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

// The order of the scripts matters: the two classic ones run while the document is parsed, and a
// module script waits until parsing ends, so the plugin's code finds both already run. The
// root-relative paths resolve against the frame's own address and so carry its name back to the
// handler.
std::string plugin_frame_document(const PluginCaller& plugin) {
    return "<!doctype html>\n<html lang=\"en\" data-plugin-id=\"" + attribute_text(plugin.id()) +
           "\" data-plugin-revision=\"" + attribute_text(plugin.revision()) +
           "\">\n<head>\n<meta charset=\"utf-8\">\n<script src=\"/invoke.js\"></script>\n"
           "<script src=\"/plugin_frame.js\"></script>\n<script type=\"module\" "
           "src=\"/module.js\"></script>\n"
           "</head>\n<body></body>\n</html>\n";
}

// Inline scripts are not allowed, which is why the document loads its scripts by address.
// Connections have no directive of their own and fall back to default-src 'none'. Styles may be
// inline, and images only data or blob addresses.
std::string_view plugin_frame_content_security_policy() {
    return "default-src 'none'; script-src zuvo-plugin:; style-src 'unsafe-inline'; img-src data: blob:; "
           "frame-src 'none'; child-src 'none'; form-action 'none'; base-uri 'none'";
}

std::shared_ptr<platform::shell::SchemeHandler> plugin_frame_scheme_handler(
    boost::asio::any_io_executor blocking, std::function<std::shared_ptr<PluginManager>()> state,
    const context::AssetTable& assets) {
    return std::make_shared<PluginFrameSchemeHandler>(std::move(blocking), std::move(state), assets);
}

}  // namespace zuvo::app::plugins
