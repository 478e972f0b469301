#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/asset_table.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "platform/shell/shell.hpp"

// What the window serves into a plugin's frame, at "zuvo-plugin://<frame name>/": the frame's
// document, the two scripts that give its page the road to the core (the same invoke layer as
// the application's own pages, and the frame's runtime), and the plugin's module at the revision
// the frame was opened for, read and verified anew.
namespace zuvo::app::plugins {

// The frame's address, and the frame name in an address of the scheme; none for another.
std::string plugin_frame_address(std::string_view name);
std::optional<std::string> plugin_frame_name(std::string_view address);

// The frames' document: names the plugin and its revision, and loads the scripts. The frame is
// sandboxed without an origin of its own, so each script is served to any origin.
std::string plugin_frame_document(const PluginCaller& plugin);
// The frames' policy: scripts of the scheme only, no frames, forms or connections of its own.
std::string_view plugin_frame_content_security_policy();

// The scheme's handler. Requests that are not for a frame the core opened are answered 404.
// The module is read on the blocking pool, as plugin_module reads it.
std::shared_ptr<platform::shell::SchemeHandler> plugin_frame_scheme_handler(
    boost::asio::any_io_executor blocking, std::function<std::shared_ptr<PluginManager>()> state,
    const context::AssetTable& assets);

}  // namespace zuvo::app::plugins
