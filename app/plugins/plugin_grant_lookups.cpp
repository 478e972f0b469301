/*
 * Answers which host access a plugin's manifest declares, for the exact id and revision that a
 * call comes from. The three lookups share one path: resolve_grants moves the manager and caller
 * into a blocking operation, resolves the revision there, and a small keep function picks the
 * whole record or a single flag out of it. A failed resolution comes back as its error text, so it
 * stays distinct from a grant that is simply false.
 */
#include "app/plugins/plugin_grant_lookups.hpp"

#include "app/plugins/plugin_operation.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"

namespace zuvo::app::plugins {
namespace {

using plugin_manager::records::HostGrants;

// The blocking worker owns its copy of the manager and the caller and keeps only what the
// lookup asks for.
template <class Keep>
boost::asio::awaitable<std::expected<std::invoke_result_t<Keep&, HostGrants&>, std::string>> resolve_grants(
    boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager, PluginCaller caller,
    Keep keep) {
    using Value = std::invoke_result_t<Keep&, HostGrants&>;
    auto resolve = [manager = std::move(manager), caller = std::move(caller),
                    keep = std::move(keep)]() -> std::expected<Value, std::string> {
        auto grants = plugin_manager::resolve_plugin_revision(manager, caller.id(), caller.revision());
        if (!grants) {
            return std::unexpected(std::move(grants.error()));
        }
        // The grants are a local of this call, so keep gets them as a mutable reference and may
        // move the whole record out.
        return keep(*grants);
    };
    co_return co_await run_plugin_operation(std::move(blocking), std::move(resolve));
}

}  // namespace

PluginCaller PluginCaller::built_in_page(std::string id) {
    // The caller gives no revision here: it is fixed to the bundled one, so this factory cannot
    // name an installed revision.
    return PluginCaller(std::move(id), std::string(plugin_manager::bundled_revision));
}

PluginCaller PluginCaller::plugin_frame(std::string id, std::string revision) {
    return PluginCaller(std::move(id), std::move(revision));
}

boost::asio::awaitable<std::expected<HostGrants, std::string>> lookup_plugin_host_grants(
    boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager, PluginCaller caller) {
    // Named: g++ 12 mishandles the lifetime of temporaries inside a co_await expression.
    auto lookup = resolve_grants(std::move(blocking), std::move(manager), std::move(caller),
                                 [](HostGrants& grants) { return std::move(grants); });
    // An awaitable can only be moved, so the named one is handed over as an rvalue to be awaited.
    co_return co_await std::move(lookup);
}

boost::asio::awaitable<std::expected<bool, std::string>> lookup_plugin_files_grant(
    boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager, PluginCaller caller) {
    auto lookup = resolve_grants(std::move(blocking), std::move(manager), std::move(caller),
                                 [](HostGrants& grants) { return grants.files; });
    co_return co_await std::move(lookup);
}

boost::asio::awaitable<std::expected<bool, std::string>> lookup_plugin_mcp_grant(
    boost::asio::any_io_executor blocking, plugin_manager::PluginManager manager, PluginCaller caller) {
    auto lookup = resolve_grants(std::move(blocking), std::move(manager), std::move(caller),
                                 [](HostGrants& grants) { return grants.mcp; });
    co_return co_await std::move(lookup);
}

}  // namespace zuvo::app::plugins
