#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/records/host_grants.hpp"

// What the host services learn of a plugin before they serve it: the host access its manifest
// declares at the revision that calls. Each lookup resolves the plugin anew on the blocking pool.
namespace zuvo::app::plugins {

// The plugin that a host-service call comes from, as the core knows the calling page; never
// just what a page says of itself. The built-in pages are part of the interface's own page and
// are asked for by id at the revision "bundled". An installed plugin's module runs in a frame of
// its own that the core opened for one id at one revision, and calls from that frame speak for
// that plugin alone, so no script can borrow a built-in's grants by naming it.
class PluginCaller {
public:
    // A call from the interface's own page on behalf of one of its built-in pages.
    static PluginCaller built_in_page(std::string id);
    // A call from the frame that the core opened for an installed plugin at that revision.
    static PluginCaller plugin_frame(std::string id, std::string revision);

    [[nodiscard]] const std::string& id() const { return m_id; }
    [[nodiscard]] const std::string& revision() const { return m_revision; }

private:
    PluginCaller(std::string id, std::string revision)
        : m_id(std::move(id)), m_revision(std::move(revision)) {}

    std::string m_id;
    std::string m_revision;
};

// The whole declared record; a manifest without `host` gives empty grants.
boost::asio::awaitable<std::expected<plugin_manager::records::HostGrants, std::string>>
lookup_plugin_host_grants(boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager,
                          PluginCaller caller);
// Only whether file access is declared.
boost::asio::awaitable<std::expected<bool, std::string>> lookup_plugin_files_grant(
    boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager, PluginCaller caller);
// Only whether MCP serving is declared.
boost::asio::awaitable<std::expected<bool, std::string>> lookup_plugin_mcp_grant(
    boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager, PluginCaller caller);

}  // namespace zuvo::app::plugins
